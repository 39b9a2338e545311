"""pendrel: shrink the tool outputs coding agents send to language models.

The work is done by the native module :mod:`pendrel._core`; this package adds
the command line (``python -m pendrel``).
"""

from pendrel._core import (
    DiffCompressionResult,
    DiffCompressor,
    DiffCompressorConfig,
    DiffCompressorStats,
    LogCompressionResult,
    LogCompressor,
    LogCompressorConfig,
    SearchCompressionResult,
    SearchCompressor,
    SearchCompressorConfig,
    content_has_error_indicators,
    detect_log_format,
    hello,
    keyword_registry_snapshot,
    parse_search_lines,
    score_line,
)

__all__ = [
    "DiffCompressionResult",
    "DiffCompressor",
    "DiffCompressorConfig",
    "DiffCompressorStats",
    "LogCompressionResult",
    "LogCompressor",
    "LogCompressorConfig",
    "SearchCompressionResult",
    "SearchCompressor",
    "SearchCompressorConfig",
    "content_has_error_indicators",
    "detect_log_format",
    "hello",
    "keyword_registry_snapshot",
    "parse_search_lines",
    "score_line",
]
