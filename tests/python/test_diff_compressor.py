"""DiffCompressorConfig, DiffCompressor, DiffCompressionResult and DiffCompressorStats."""

import inspect
import logging
import shutil
import subprocess

import pytest

from pendrel import _core

STATS_FIELDS = [
    "files_dropped", "file_mode_normalizations", "binary_files_simplified", "parse_warnings",
    "ccr_skipped_reason", "input_lines", "output_lines", "compression_ratio", "files_total", "files_kept",
    "hunks_total", "hunks_kept", "hunks_dropped", "hunks_dropped_per_file", "context_lines_input",
    "context_lines_kept", "context_lines_trimmed", "largest_hunk_kept_lines", "largest_hunk_dropped_lines",
    "processing_duration_us", "cache_key_emitted",
]


def test_config_surface():
    assert str(inspect.signature(_core.DiffCompressorConfig)) == (
        "(max_context_lines=2, max_hunks_per_file=10, max_files=20, always_keep_additions=True, "
        "always_keep_deletions=True, enable_ccr=True, min_lines_for_ccr=50, min_compression_ratio_for_ccr=0.8)")
    config = _core.DiffCompressorConfig(max_files=3, enable_ccr=False, min_compression_ratio_for_ccr=0.25)
    assert (config.max_files, config.enable_ccr, config.min_compression_ratio_for_ccr) == (3, False, 0.25)
    assert repr(config) == (
        "DiffCompressorConfig(max_context_lines=2, max_hunks_per_file=10, max_files=3, always_keep_additions=true, "
        "always_keep_deletions=true, enable_ccr=false, min_lines_for_ccr=50, min_compression_ratio_for_ccr=0.25)")
    assert repr(_core.DiffCompressorConfig(min_compression_ratio_for_ccr=1)).endswith(
        "min_compression_ratio_for_ccr=1)")
    compressor = _core.DiffCompressor()
    assert str(inspect.signature(compressor.compress)) == "(content, context='')"
    assert str(inspect.signature(compressor.compress_with_stats)) == "(content, context='')"
    for cls in (_core.DiffCompressionResult, _core.DiffCompressorStats):
        with pytest.raises(TypeError):
            cls()


def test_pass_through_result_and_methods():
    result, stats = _core.DiffCompressor().compress_with_stats("")
    assert result.compressed == "" and result.original_line_count == 1
    assert result.compression_ratio() == 1.0 and result.tokens_saved_estimate() == 0
    assert stats.ccr_skipped_reason == "input below min_lines_for_ccr"
    assert repr(result) == (
        "DiffCompressionResult(compressed=<0 chars>, original_line_count=1, compressed_line_count=1, "
        "files_affected=0, additions=0, deletions=0, hunks_kept=0, hunks_removed=0, cache_key=None)")
    assert [name for name in STATS_FIELDS if not hasattr(stats, name)] == []


def git(repo, *args):
    return subprocess.run(["git", "-c", "core.pager=cat", *args], cwd=repo, capture_output=True, text=True,
                          check=True).stdout


@pytest.fixture(scope="module")
def repo(tmp_path_factory):
    if shutil.which("git") is None:
        pytest.skip("git not installed")
    root = tmp_path_factory.mktemp("repo")
    git(root, "init", "-q")
    git(root, "config", "user.email", "dev@example.com")
    git(root, "config", "user.name", "Dev")
    for n in range(3):
        (root / f"module_{n}.py").write_text("".join(f"value_{i} = {i}\n" for i in range(300)))
    (root / "old_name.txt").write_text("".join(f"row {i}\n" for i in range(40)))
    (root / "gone.txt").write_text("bye\n")
    (root / "run.sh").write_text("echo hi\n")
    git(root, "add", ".")
    git(root, "commit", "-qm", "start")
    for n in range(3):
        lines = [f"value_{i} = {i}\n" for i in range(300)]
        for i in range(4, 300, 20):
            lines[i] = f"value_{i} = compute({i})  # fix error handling\n" if i % 40 == 4 else f"value_{i} = {i + 1}\n"
        (root / f"module_{n}.py").write_text("".join(lines))
    git(root, "mv", "old_name.txt", "new_name.txt")
    (root / "gone.txt").unlink()
    (root / "image.png").write_bytes(b"\x89PNG\r\n\x1a\n\x00\x00\x00binary")
    (root / "added.py").write_text("print('new')\n")
    (root / "run.sh").chmod(0o755)
    git(root, "add", "-A")
    git(root, "commit", "-qm", "change")
    return root


@pytest.mark.parametrize("command", [["diff", "HEAD~1", "HEAD"], ["show", "--format=%H%n%s", "HEAD"]])
def test_real_git_output(repo, command):
    diff = git(repo, *command)
    result, stats = _core.DiffCompressor().compress_with_stats(diff, context="error handling")
    text = result.compressed
    assert stats.files_total == 8
    assert result.files_affected == 8
    assert "rename from old_name.txt" in text and "rename to new_name.txt" in text
    assert "deleted file mode 100644" in text
    assert "diff --git a/image.png b/image.png\nnew file mode 100644\nBinary files differ" in text
    assert stats.binary_files_simplified == ["Binary files /dev/null and b/image.png differ"]
    assert "\nold mode" not in text and "\nindex " not in text
    assert result.hunks_removed > 0 and stats.hunks_dropped == result.hunks_removed
    assert sum(stats.hunks_dropped_per_file.values()) == result.hunks_removed
    assert stats.hunks_kept + stats.hunks_dropped == stats.hunks_total
    assert "fix error handling" in text
    assert result.cache_key and text.endswith(f"Retrieve full diff: hash={result.cache_key}]")
    closing = text.split("\n")[result.compressed_line_count - 1]
    assert closing.startswith("[8 files changed, +") and closing.endswith(" hunks omitted]")
    if command[0] == "show":
        assert text.split("\n")[1] == "change"  # the commit message is kept as preamble


FINISH_EVENT_PROBE = """
import logging, sys
from pendrel import _core
records = []
class Collect(logging.Handler):
    def emit(self, record):
        records.append(record)
logger = logging.getLogger("diff_compressor")
logger.addHandler(Collect())
logger.setLevel(logging.INFO)
_core.DiffCompressor().compress("tiny")
[record] = records
print(record.name, record.levelno, record.pathname, sep="\\n")
print(record.getMessage())
"""


def test_finish_event_reaches_python_logging():
    # A fresh interpreter: the bridge caches each logger's levels the first
    # time its target is seen, so the logger must be set up before any event.
    import sys

    output = subprocess.run([sys.executable, "-c", FINISH_EVENT_PROBE], capture_output=True, text=True,
                            check=True).stdout.splitlines()
    name, level, pathname, message = output
    assert (name, level) == ("diff_compressor", "20")
    assert pathname.endswith("diff_compressor.cc")
    assert message.startswith("diff_compressor finished input_lines=1 output_lines=1 compression_ratio=1 ")
    names = [part.split("=")[0] for part in message.split(" ")[2:]]
    assert names == ["input_lines", "output_lines", "compression_ratio", "files_total", "files_kept",
                     "files_dropped", "hunks_total", "hunks_kept", "hunks_dropped", "context_lines_trimmed",
                     "largest_hunk_kept_lines", "largest_hunk_dropped_lines", "parse_warnings",
                     "processing_duration_us", "cache_key_emitted", "file_mode_normalizations",
                     "binary_files_simplified"]
