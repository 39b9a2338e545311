"""Any text reaches the compressors safely and their counts stay consistent with their output."""

from hypothesis import given, settings
from hypothesis import strategies as st

from pendrel import _core

# Lines built from the pieces the parsers look for, so random input reaches the interesting paths.
PIECES = ["ERROR", "error", "FAILED", "warning:", "Traceback (most recent call last):", '  File "a.py", line 3',
          "    at x.y(Z.java:1)", "panic: x", "goroutine 1 [running]:", "diff --git a/x b/x", "--- a/x", "+++ b/x",
          "@@ -1,2 +1,2 @@", "+", "-", " ", "a.py:", "-12-", ":7:", "C:/", "\r", "\t", "é", "日本語", "0x1f", "===",
          "Binary files a and b differ", "new file mode 100755", "\\ No newline", ""]
line = st.lists(st.sampled_from(PIECES) | st.text(max_size=6), max_size=6).map("".join)
document = st.lists(line, min_size=0, max_size=120).map("\n".join)


def _output_lines(text, closing_marker, has_retrieval):
    lines = text.split("\n")
    if has_retrieval:
        lines = lines[:-1]
    if lines and lines[-1].startswith("[") and closing_marker in lines[-1]:
        lines = lines[:-1]
    return lines


@settings(max_examples=150, deadline=None)
@given(document, st.floats(min_value=0.0, max_value=3.0))
def test_log_compressor(text, bias):
    config = _core.LogCompressorConfig(min_lines_for_ccr=5)
    result = _core.LogCompressor(config).compress(text, bias)
    assert result.original == text
    assert result.original_line_count == text.count("\n") + 1
    if result.stats:
        selected = _output_lines(result.compressed, " lines omitted: ", result.ccr_emitted)
        if result.compressed_line_count == 0:
            assert selected in ([], [""])
        else:
            assert len(selected) == result.compressed_line_count == result.stats["selected"]


@settings(max_examples=150, deadline=None)
@given(document, line)
def test_search_compressor(text, context):
    result = _core.SearchCompressor().compress(text, context)
    parsed = _core.parse_search_lines(text)
    assert result.original_match_count == len(parsed)
    assert result.compressed_match_count <= result.original_match_count
    assert result.files_affected == len({file for file, _, _ in parsed})


@settings(max_examples=150, deadline=None)
@given(document, line)
def test_diff_compressor(text, context):
    config = _core.DiffCompressorConfig(min_lines_for_ccr=3)
    result, stats = _core.DiffCompressor(config).compress_with_stats(text, context)
    body = result.compressed.split("\n")
    if result.cache_key:
        body = body[:-1]
    assert len(body) == result.compressed_line_count == stats.output_lines
    assert stats.hunks_kept + stats.hunks_dropped <= stats.hunks_total
    assert stats.files_kept + len(stats.files_dropped) == stats.files_total
