"""Helpers shared by the Python benchmark drivers: finding a native benchmark binary and
timing the best of several runs."""
import os
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))


def find_binary(name):
    """The native benchmark `name` under build/bench/bench, or under $PENDREL_BENCH_BIN (a
    directory holding it, or the binary itself); exits with a message when it is missing."""
    where = os.environ.get("PENDREL_BENCH_BIN", os.path.join(ROOT, "build", "bench", "bench"))
    if os.path.isfile(where):
        return where
    for candidate in (os.path.join(where, name), os.path.join(where, "bench", name)):
        if os.path.isfile(candidate):
            return candidate
    sys.exit(f"{name} not found under {where}; build the benchmarks or set PENDREL_BENCH_BIN")


def best_seconds(fn, min_seconds=1.0, min_runs=5):
    """The fastest of at least `min_runs` calls of `fn` made over at least `min_seconds`."""
    best = float("inf")
    start = time.perf_counter()
    runs = 0
    while runs < min_runs or time.perf_counter() - start < min_seconds:
        t0 = time.perf_counter()
        result = fn()
        t1 = time.perf_counter()
        del result
        best = min(best, t1 - t0)
        runs += 1
    return best
