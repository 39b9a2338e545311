"""The command line, run as a user would."""

import subprocess
import sys
from pathlib import Path

EXAMPLES = Path(__file__).resolve().parents[2] / "examples"


def run(*args, stdin=None):
    return subprocess.run([sys.executable, "-m", "pendrel", *args], input=stdin, capture_output=True,
                          text=True, timeout=60)


def test_help_lists_the_commands():
    result = run("--help")
    assert result.returncode == 0
    assert "score" in result.stdout


def test_score_reads_standard_input():
    result = run("score", "--context", "log", stdin="all fine\nERROR: disk full\n# heading\n")
    assert result.returncode == 0
    assert result.stdout.splitlines() == ["     2  error      0.95  ERROR: disk full"]
    assert "lines: 3" in result.stderr and "error indicators: yes" in result.stderr


def test_score_runs_on_every_example():
    for example in sorted(EXAMPLES.iterdir()):
        result = run("score", str(example))
        assert result.returncode == 0, (example, result.stderr)


def test_missing_file_is_a_clean_error():
    result = run("score", "/nonexistent/file.log")
    assert result.returncode == 1
    assert "pendrel:" in result.stderr and "Traceback" not in result.stderr


def test_compress_log_prints_text_and_figures():
    log = Path(__file__).resolve().parents[1] / "core" / "data" / "logs" / "jest.log"
    result = run("compress", "--kind", "log", str(log))
    assert result.returncode == 0, result.stderr
    assert "FAIL src/orders/__tests__/service.test.ts" in result.stdout
    assert "format: jest" in result.stderr and "cache key: " in result.stderr
    piped = run("compress", "--kind", "log", stdin=log.read_text())
    assert piped.stdout == result.stdout


def test_compress_search_with_context():
    output = "\n".join(f"src/a.py:{i}:line {i}" for i in range(1, 40)) + "\nsrc/a.py:40:database timeout"
    result = run("compress", "--kind", "search", "--context", "database", stdin=output)
    assert result.returncode == 0, result.stderr
    assert "src/a.py:40:database timeout" in result.stdout
    assert "matches: 40 -> " in result.stderr


def test_compress_diff():
    diff = "\n".join(
        ["diff --git a/x.py b/x.py", "--- a/x.py", "+++ b/x.py"]
        + [line for h in range(12) for line in (f"@@ -{h * 10 + 1},3 +{h * 10 + 1},3 @@", " a", "-b", "+c", " d")])
    result = run("compress", "--kind", "diff", stdin=diff)
    assert result.returncode == 0, result.stderr
    assert "[1 files changed, +12 -12 lines, 2 hunks omitted]" in result.stdout
    assert "hunks: 10/12" in result.stderr


def test_detect_and_auto_routing():
    diff = "".join(
        f"diff --git a/f{i}.py b/f{i}.py\n--- a/f{i}.py\n+++ b/f{i}.py\n@@ -1,2 +1,2 @@\n-old {i}\n+new {i}\n same\n"
        for i in range(40)
    )
    detected = run("detect", stdin=diff)
    assert detected.returncode == 0
    assert detected.stdout == "diff\n"
    assert "answered by:" in detected.stderr
    auto = run("compress", "--kind", "auto", stdin=diff)
    assert auto.returncode == 0
    assert "detected: diff" in auto.stderr
    assert auto.stdout == run("compress", "--kind", "diff", stdin=diff).stdout
    prose = run("compress", "--kind", "auto", stdin="Just a sentence.\n")
    assert prose.stdout == "Just a sentence.\n"
    assert "passed through" in prose.stderr
