"""LogCompressorConfig, LogCompressor, LogCompressionResult and detect_log_format."""

import inspect
from pathlib import Path

import pytest

from pendrel import _core

LOGS = Path(__file__).resolve().parents[1] / "core" / "data" / "logs"

RESULT_ATTRIBUTES = [
    "compressed", "original", "original_line_count", "compressed_line_count", "format_detected",
    "compression_ratio", "cache_key", "stats", "stack_traces_seen", "stack_traces_kept",
    "warnings_dropped_by_dedupe", "ccr_emitted", "ccr_skip_reason",
]


def test_config_signature_and_surface():
    assert str(inspect.signature(_core.LogCompressorConfig)) == (
        "(max_errors=10, error_context_lines=3, keep_first_error=True, keep_last_error=True, "
        "max_stack_traces=3, stack_trace_max_lines=20, max_warnings=5, dedupe_warnings=True, "
        "keep_summary_lines=True, max_total_lines=100, enable_ccr=True, min_lines_for_ccr=50, "
        "min_compression_ratio_for_ccr=0.5, collapse_runtime_frames=True, trace_head_frames=3, "
        "trace_app_frames=5)")
    config = _core.LogCompressorConfig(max_errors=0)
    assert not hasattr(config, "max_errors")
    assert repr(config).startswith("<pendrel._core.LogCompressorConfig object at ")
    assert str(inspect.signature(_core.LogCompressor)) == "(config=None)"
    assert str(inspect.signature(_core.LogCompressor().compress)) == "(content, bias=1.0)"


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: _core.LogCompressorConfig(max_errors=-1), OverflowError),
        (lambda: _core.LogCompressorConfig(enable_ccr=1), TypeError),
        (lambda: _core.LogCompressorConfig(min_compression_ratio_for_ccr="x"), TypeError),
        (lambda: _core.LogCompressor(config=_core.SearchCompressorConfig()
                                     if hasattr(_core, "SearchCompressorConfig") else 5), TypeError),
        (lambda: _core.LogCompressor().compress(b"bytes"), TypeError),
        (lambda: _core.LogCompressor().compress("x", bias="1"), TypeError),
        (lambda: _core.detect_log_format("npm ERR! x"), TypeError),
        (lambda: _core.LogCompressionResult(), TypeError),
    ],
)
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_short_logs_pass_through():
    text = "\n".join(["ERROR broken"] * 49)
    result = _core.LogCompressor().compress(text)
    assert (result.compressed, result.original, result.compression_ratio) == (text, text, 1.0)
    assert (result.format_detected, result.stats, result.cache_key, result.ccr_skip_reason) == (
        "generic", {}, None, None)
    assert result.original_line_count == result.compressed_line_count == 49


def test_result_attributes_are_read_only_and_fresh():
    text = (LOGS / "pytest.log").read_text()
    result = _core.LogCompressor().compress(text)
    for name in RESULT_ATTRIBUTES:
        with pytest.raises(AttributeError):
            setattr(result, name, None)
    stats = result.stats
    assert list(stats) == ["errors", "fails", "info", "selected", "total", "warnings"]
    stats.clear()
    assert result.stats["total"] == result.original_line_count
    assert result.original == text
    assert result.format_detected == "pytest"
    assert result.ccr_emitted and result.ccr_skip_reason is None
    assert result.compressed.endswith(
        f"[{result.original_line_count} lines compressed to {result.compressed_line_count}. "
        f"Retrieve more: hash={result.cache_key}]")
    assert len(result.cache_key) == 24


def test_configuration_is_honoured():
    text = "\n".join(f"ERROR {i}" if i % 10 == 0 else f"step {i}" for i in range(100))
    config = _core.LogCompressorConfig(max_errors=0, error_context_lines=0, enable_ccr=False)
    result = _core.LogCompressor(config).compress(text, 0.5)
    assert result.compressed == "ERROR 0\nERROR 90\n[98 lines omitted: 10 ERROR]"
    assert result.ccr_skip_reason == "ccr disabled in config"
    assert _core.LogCompressor(None).compress(text).compressed_line_count > 2


@pytest.mark.parametrize(
    "lines, expected",
    [([], "generic"), (["npm ERR! a", "x PASSED [ 1%]"], "pytest"), (("   Compiling a",), "cargo"),
     (["Test Suites: 1 failed"], "jest"), (["make: *** [all] Error 2"], "make")],
)
def test_detect_log_format(lines, expected):
    assert _core.detect_log_format(lines) == expected


@pytest.mark.parametrize("path", sorted(LOGS.glob("*.log")), ids=lambda p: p.name)
def test_fixtures_compress_and_keep_their_errors(path):
    text = path.read_text()
    result = _core.LogCompressor().compress(text)
    assert result.compression_ratio < 0.5
    assert result.compressed_line_count < result.original_line_count
    body = result.compressed.rsplit("\n[", 2)[0]
    assert all(line in text.split("\n") or "frames collapsed" in line for line in body.split("\n"))
