"""Several host threads share one compressor; the lock is released while they work."""

from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from pendrel import _core

LOGS = Path(__file__).resolve().parents[1] / "core" / "data" / "logs"


def test_shared_compressors_give_the_same_results_from_many_threads():
    logs = [path.read_text() for path in sorted(LOGS.glob("*.log"))]
    search = "\n".join(f"src/m{i % 7}.py:{i}:value {i} error" for i in range(3000))
    diff = "\n".join(["diff --git a/x.py b/x.py", "--- a/x.py", "+++ b/x.py"]
                     + [line for h in range(40) for line in (f"@@ -{h * 9 + 1},3 +{h * 9 + 1},3 @@", " a", "-b", "+c")])
    log_compressor, search_compressor, diff_compressor = (
        _core.LogCompressor(), _core.SearchCompressor(), _core.DiffCompressor())

    def work(i):
        return (log_compressor.compress(logs[i % len(logs)]).compressed,
                search_compressor.compress(search, context="error").compressed,
                diff_compressor.compress(diff).compressed)

    expected = [work(i) for i in range(16)]
    with ThreadPoolExecutor(max_workers=4) as pool:
        assert list(pool.map(work, range(16))) == expected
