"""Type stubs for the native module pendrel._core."""

from collections.abc import Sequence
from typing import Any, Literal, Optional, Tuple, final

KeywordContext = Literal["text", "search", "diff", "log"]
KeywordCategoryName = Literal["error", "warning", "importance", "security", "markdown"]
LogFormatName = Literal["pytest", "npm", "cargo", "jest", "make", "generic"]

def hello() -> str:
    """Returns "pendrel-core"."""

# --- diff compressor -------------------------------------------------------------------------

class DiffCompressorConfig:
    def __init__(
        self,
        max_context_lines: int = 2,
        max_hunks_per_file: int = 10,
        max_files: int = 20,
        always_keep_additions: bool = True,
        always_keep_deletions: bool = True,
        enable_ccr: bool = True,
        min_lines_for_ccr: int = 50,
        min_compression_ratio_for_ccr: float = 0.8,
    ) -> None: ...
    @property
    def max_context_lines(self) -> int: ...
    @property
    def max_hunks_per_file(self) -> int: ...
    @property
    def max_files(self) -> int: ...
    @property
    def always_keep_additions(self) -> bool: ...
    @property
    def always_keep_deletions(self) -> bool: ...
    @property
    def enable_ccr(self) -> bool: ...
    @property
    def min_lines_for_ccr(self) -> int: ...
    @property
    def min_compression_ratio_for_ccr(self) -> float: ...
    def __repr__(self) -> str: ...

@final
class DiffCompressionResult:
    """Only returned by DiffCompressor; not constructible."""
    @property
    def compressed(self) -> str: ...
    @property
    def original_line_count(self) -> int: ...
    @property
    def compressed_line_count(self) -> int: ...
    @property
    def files_affected(self) -> int: ...
    @property
    def additions(self) -> int: ...
    @property
    def deletions(self) -> int: ...
    @property
    def hunks_kept(self) -> int: ...
    @property
    def hunks_removed(self) -> int: ...
    @property
    def cache_key(self) -> Optional[str]: ...
    def compression_ratio(self) -> float: ...
    def tokens_saved_estimate(self) -> int: ...
    def __repr__(self) -> str: ...

@final
class DiffCompressorStats:
    """Only returned by DiffCompressor.compress_with_stats; not constructible."""
    @property
    def files_dropped(self) -> list[str]: ...
    @property
    def file_mode_normalizations(self) -> list[tuple[str, str]]: ...
    @property
    def binary_files_simplified(self) -> list[str]: ...
    @property
    def parse_warnings(self) -> list[str]: ...
    @property
    def ccr_skipped_reason(self) -> Optional[str]: ...
    @property
    def input_lines(self) -> int: ...
    @property
    def output_lines(self) -> int: ...
    @property
    def compression_ratio(self) -> float: ...
    @property
    def files_total(self) -> int: ...
    @property
    def files_kept(self) -> int: ...
    @property
    def hunks_total(self) -> int: ...
    @property
    def hunks_kept(self) -> int: ...
    @property
    def hunks_dropped(self) -> int: ...
    @property
    def hunks_dropped_per_file(self) -> dict[str, int]: ...
    @property
    def context_lines_input(self) -> int: ...
    @property
    def context_lines_kept(self) -> int: ...
    @property
    def context_lines_trimmed(self) -> int: ...
    @property
    def largest_hunk_kept_lines(self) -> int: ...
    @property
    def largest_hunk_dropped_lines(self) -> int: ...
    @property
    def processing_duration_us(self) -> int: ...
    @property
    def cache_key_emitted(self) -> bool: ...

@final
class DiffCompressor:
    def __init__(self, config: Optional[DiffCompressorConfig] = None) -> None: ...
    def compress(self, content: str, context: str = "") -> DiffCompressionResult: ...
    def compress_with_stats(
        self, content: str, context: str = ""
    ) -> tuple[DiffCompressionResult, DiffCompressorStats]: ...

# --- search compressor -----------------------------------------------------------------------

class SearchCompressorConfig:
    def __init__(
        self,
        max_matches_per_file: int = 5,
        always_keep_first: bool = True,
        always_keep_last: bool = True,
        max_total_matches: int = 30,
        max_files: int = 15,
        context_keywords: Sequence[str] = ...,
        boost_errors: bool = True,
        enable_ccr: bool = True,
        min_matches_for_ccr: int = 10,
        min_compression_ratio_for_ccr: float = 0.8,
        group_by_file: bool = False,
    ) -> None: ...

@final
class SearchCompressionResult:
    """Only returned by SearchCompressor; not constructible."""
    @property
    def compressed(self) -> str: ...
    @property
    def original(self) -> str: ...
    @property
    def original_match_count(self) -> int: ...
    @property
    def compressed_match_count(self) -> int: ...
    @property
    def files_affected(self) -> int: ...
    @property
    def compression_ratio(self) -> float: ...
    @property
    def cache_key(self) -> Optional[str]: ...
    @property
    def summaries(self) -> dict[str, str]: ...
    @property
    def lines_unparsed(self) -> int: ...
    @property
    def files_dropped(self) -> int: ...
    @property
    def ccr_emitted(self) -> bool: ...
    @property
    def ccr_skip_reason(self) -> Optional[str]: ...

@final
class SearchCompressor:
    def __init__(self, config: Optional[SearchCompressorConfig] = None) -> None: ...
    def compress(self, content: str, context: str = "", bias: float = 1.0) -> SearchCompressionResult: ...

def parse_search_lines(content: str) -> list[tuple[str, int, str]]:
    """(file, line_number, content) per parsed line, by file name, then input order."""

# --- log compressor --------------------------------------------------------------------------

class LogCompressorConfig:
    def __init__(
        self,
        max_errors: int = 10,
        error_context_lines: int = 3,
        keep_first_error: bool = True,
        keep_last_error: bool = True,
        max_stack_traces: int = 3,
        stack_trace_max_lines: int = 20,
        max_warnings: int = 5,
        dedupe_warnings: bool = True,
        keep_summary_lines: bool = True,
        max_total_lines: int = 100,
        enable_ccr: bool = True,
        min_lines_for_ccr: int = 50,
        min_compression_ratio_for_ccr: float = 0.5,
        collapse_runtime_frames: bool = True,
        trace_head_frames: int = 3,
        trace_app_frames: int = 5,
    ) -> None: ...

@final
class LogCompressionResult:
    """Only returned by LogCompressor; not constructible."""
    @property
    def compressed(self) -> str: ...
    @property
    def original(self) -> str: ...
    @property
    def original_line_count(self) -> int: ...
    @property
    def compressed_line_count(self) -> int: ...
    @property
    def format_detected(self) -> LogFormatName: ...
    @property
    def compression_ratio(self) -> float: ...
    @property
    def cache_key(self) -> Optional[str]: ...
    @property
    def stats(self) -> dict[str, int]: ...
    @property
    def stack_traces_seen(self) -> int: ...
    @property
    def stack_traces_kept(self) -> int: ...
    @property
    def warnings_dropped_by_dedupe(self) -> int: ...
    @property
    def ccr_emitted(self) -> bool: ...
    @property
    def ccr_skip_reason(self) -> Optional[str]: ...

@final
class LogCompressor:
    def __init__(self, config: Optional[LogCompressorConfig] = None) -> None: ...
    def compress(self, content: str, bias: float = 1.0) -> LogCompressionResult: ...

def detect_log_format(lines: Sequence[str]) -> LogFormatName:
    """The log format of these lines (a single str is refused)."""

# --- content detection -----------------------------------------------------------------------

ContentTypeName = Literal["json_array", "source_code", "search", "build", "diff", "html", "text"]

@final
class DetectionResult:
    """Only returned by detect_content_type; not constructible."""
    @property
    def content_type(self) -> ContentTypeName: ...
    @property
    def confidence(self) -> float: ...
    @property
    def metadata(self) -> dict[str, Any]: ...
    def __repr__(self) -> str: ...

def detect_content_type(content: str) -> DetectionResult:
    """What the content is; confidence 1.0 and empty metadata."""

def is_json_array_of_dicts(content: str) -> bool:
    """True when the content is a JSON array of one or more objects."""

# --- keyword signals -------------------------------------------------------------------------

def score_line(
    line: str, context: str = "text"
) -> Optional[Tuple[Optional[KeywordCategoryName], float, float]]:
    """(category, priority, confidence) of one line; None for an unknown context."""

def content_has_error_indicators(text: str) -> bool:
    """True if the text contains any error indicator, even inside a word."""

def keyword_registry_snapshot() -> dict[str, list[str]]:
    """A new dict of the six keyword lists, keys in ascending order."""
