"""SearchCompressorConfig, SearchCompressor, SearchCompressionResult and parse_search_lines."""

import inspect
import shutil
import subprocess

import pytest

from pendrel import _core


def test_surface():
    assert str(inspect.signature(_core.SearchCompressorConfig)) == (
        "(max_matches_per_file=5, always_keep_first=True, always_keep_last=True, max_total_matches=30, "
        "max_files=15, context_keywords=Ellipsis, boost_errors=True, enable_ccr=True, min_matches_for_ccr=10, "
        "min_compression_ratio_for_ccr=0.8, group_by_file=False)")
    assert _core.SearchCompressorConfig.__text_signature__.count("context_keywords=...") == 1
    assert str(inspect.signature(_core.SearchCompressor().compress)) == "(content, context='', bias=1.0)"
    assert not hasattr(_core.SearchCompressorConfig(), "max_files")
    with pytest.raises(TypeError):
        _core.SearchCompressionResult()


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: _core.SearchCompressorConfig(context_keywords="error"), TypeError),
        (lambda: _core.SearchCompressorConfig(context_keywords=["ok", 3]), TypeError),
        (lambda: _core.SearchCompressorConfig(max_files=-2), OverflowError),
        (lambda: _core.SearchCompressorConfig(group_by_file=0), TypeError),
        (lambda: _core.SearchCompressor(_core.LogCompressorConfig()), TypeError),
        (lambda: _core.SearchCompressor().compress("a:1:b", context=None), TypeError),
        (lambda: _core.parse_search_lines(["a:1:b"]), TypeError),
    ],
)
def test_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_context_keywords_take_any_sequence():
    lines = "\n".join(f"a.py:{i}:line {i}" for i in range(1, 13)) + "\na.py:13:needle here"
    for keywords in (["NEEDLE"], ("needle",), range(0)):
        _core.SearchCompressor(_core.SearchCompressorConfig(context_keywords=keywords)).compress(lines)


def test_parse_search_lines_orders_by_file():
    assert _core.parse_search_lines("b.py:2:x\na.py:1:y") == [("a.py", 1, "y"), ("b.py", 2, "x")]
    assert _core.parse_search_lines("  src/app.py:12:    x = 1  ") == [("src/app.py", 12, "    x = 1")]
    assert _core.parse_search_lines("foo::1:x\n\n") == []


def test_result_attributes():
    text = "\n".join(f"src/f{f}.py:{i}:value {i}" for f in range(3) for i in range(1, 30))
    result = _core.SearchCompressor().compress(text, context="value")
    assert result.original == text
    assert result.original_match_count == 87 and result.files_affected == 3
    assert result.ccr_emitted and len(result.cache_key) == 24
    summaries = result.summaries
    assert list(summaries) == sorted(summaries)
    summaries.clear()
    assert result.summaries
    assert result.compressed.splitlines()[-1] == (
        f"[87 matches compressed to {result.compressed_match_count}. Retrieve more: hash={result.cache_key}]")


@pytest.fixture(scope="module")
def grep_tree(tmp_path_factory):
    if shutil.which("grep") is None:
        pytest.skip("grep not installed")
    root = tmp_path_factory.mktemp("tree")
    (root / "src").mkdir()
    (root / "src" / "my-module").mkdir()
    for n in range(6):
        body = []
        for i in range(40):
            if i % 7 == 3:
                body.append(f"    raise ConnectionError('timeout {n}-{i}')")
            else:
                body.append(f"    value_{i} = compute({i})  # step")
        (root / "src" / f"service_{n}.py").write_text("\n".join(body) + "\n")
    (root / "src" / "my-module" / "notes-2.txt").write_text("first\nConnectionError: seen in prod\nlast\n")
    return root


@pytest.mark.parametrize("flags", [["-rn"], ["-rn", "-C2"]])
def test_real_grep_output(grep_tree, flags):
    output = subprocess.run(["grep", *flags, "ConnectionError", "src"], cwd=grep_tree, capture_output=True,
                            text=True, check=True).stdout
    parsed = _core.parse_search_lines(output)
    files = {file for file, _, _ in parsed}
    assert "src/my-module/notes-2.txt" in files
    assert all(file.startswith("src/") for file in files)
    meaningful = [line for line in output.splitlines() if line.strip() and line != "--"]
    assert len(parsed) == len(meaningful)  # every match and context line parses; "--" is skipped
    result = _core.SearchCompressor().compress(output, context="connection timeout")
    assert result.lines_unparsed == output.count("\n--\n")
    assert result.compressed_match_count <= 30
    assert "ConnectionError" in result.compressed
