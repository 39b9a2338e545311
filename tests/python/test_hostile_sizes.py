"""Every host entry point that reads text accepts 256 MB of it without crashing.

Each case runs in its own interpreter, so that a crash shows up as a failed
test (a negative exit status) instead of taking the suite down, and so that
the memory of one case is given back before the next starts. The input is
built inside that interpreter; the check there holds the result against the
input.
"""

import subprocess
import sys
import textwrap

import pytest

pytestmark = pytest.mark.hostile_size

SIZE = 256 << 20

# Texts of SIZE bytes: one line without a line feed, or a unit repeated.
SHAPES = {
    "one_line": '"x" * SIZE',
    "log_lines": '"".join(f"2024-01-01 12:00:{i:02d} {level} worker {i} done\\n" '
    'for i, level in enumerate(["INFO"] * 7 + ["ERROR", "WARN", "DEBUG"]))',
    "grep_lines": '"src/app.py:12:error: request failed\\n"',
    "diff_lines": '" context\\n-old\\n+new\\n"',
}

# (entry point, shape, call and check on `text`).
CASES = [
    ("score_line", "one_line", "assert _core.score_line(text, 'log') == (None, 0.0, 0.0)"),
    ("content_has_error_indicators", "one_line", "assert _core.content_has_error_indicators(text) is False"),
    ("detect_log_format", "one_line", "assert _core.detect_log_format([text]) == 'generic'"),
    ("LogCompressor.compress", "one_line", "assert _core.LogCompressor().compress(text).original == text"),
    (
        "LogCompressor.compress",
        "log_lines",
        "r = _core.LogCompressor().compress(text)\n"
        "assert r.original_line_count == text.count('\\n') + 1 and r.compressed_line_count <= 100",
    ),
    ("parse_search_lines", "one_line", "assert _core.parse_search_lines(text) == []"),
    (
        "SearchCompressor.compress",
        "grep_lines",
        "r = _core.SearchCompressor().compress(text, 'request failed')\n"
        "assert r.original_match_count == text.count('\\n') and r.compressed_match_count <= 30",
    ),
    (
        "DiffCompressor.compress",
        "diff_lines",
        "text = 'diff --git a/x b/x\\n--- a/x\\n+++ b/x\\n@@ -1,3 +1,3 @@\\n' + text\n"
        "r = _core.DiffCompressor().compress(text)\n"
        "assert r.original_line_count == text.count('\\n') + 1 and r.files_affected == 1",
    ),
    (
        "DiffCompressor.compress_with_stats",
        "one_line",
        "r, stats = _core.DiffCompressor().compress_with_stats(text)\n"
        "assert r.compressed == text and stats.files_total == 0",
    ),
]


@pytest.mark.parametrize(("entry_point", "shape", "check"), CASES, ids=[f"{e}-{s}" for e, s, _ in CASES])
def test_entry_point_accepts_256_mb(entry_point, shape, check):
    script = "\n".join(
        [
            "from pendrel import _core",
            f"SIZE = {SIZE}",
            f"unit = {SHAPES[shape]}",
            "text = unit * (SIZE // len(unit))",
            check,
        ]
    )
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, f"{entry_point} on {shape}: exit {run.returncode}\n{textwrap.indent(run.stderr, '  ')}"
