"""Type stubs for the native module pendrel._core."""

from typing import Literal, Optional, Tuple

KeywordContext = Literal["text", "search", "diff", "log"]
KeywordCategoryName = Literal["error", "warning", "importance", "security", "markdown"]

def hello() -> str:
    """Returns "pendrel-core"."""

def score_line(
    line: str, context: str = "text"
) -> Optional[Tuple[Optional[KeywordCategoryName], float, float]]:
    """(category, priority, confidence) of one line; None for an unknown context."""

def content_has_error_indicators(text: str) -> bool:
    """True if the text contains any error indicator, even inside a word."""

def keyword_registry_snapshot() -> dict[str, list[str]]:
    """A new dict of the six keyword lists, keys in ascending order."""
