"""pendrel: shrink the tool outputs coding agents send to language models.

The work is done by the native module :mod:`pendrel._core`; this package adds
the command line (``python -m pendrel``).
"""

from pendrel._core import (
    content_has_error_indicators,
    hello,
    keyword_registry_snapshot,
    score_line,
)

__all__ = [
    "content_has_error_indicators",
    "hello",
    "keyword_registry_snapshot",
    "score_line",
]
