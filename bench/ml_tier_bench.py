#!/usr/bin/env python3
"""The learned tier's classify() per call against the classifier's Python package.

    .venv/bin/python bench/ml_tier_bench.py

Writes 1 KB, 64 KB and 1 MB inputs (source code, a log, JSON), runs the native
benchmark build/bench/bench/ml_tier_bench (or $PENDREL_BENCH_BIN) on them, and
times `magika.Magika().identify_bytes` on the same bytes in the same run, both
with the session built once. Target: at least 3 times faster per call.
"""
import os
import subprocess
import sys
import tempfile

from drivers import best_seconds, find_binary

TARGET = 3.0
SIZES = [1 << 10, 64 << 10, 1 << 20]


def corpus(kind, size):
    if kind == "code":
        unit = "def handler_{0}(request):\n    return respond(request, {0})\n\n"
    elif kind == "log":
        unit = "2024-05-01 12:00:{0:02d} INFO server: request {0} served in 3 ms\n"
    else:
        unit = '{{"id": {0}, "name": "item{0}", "tags": ["a", "b"]}},\n'
    text = "[\n" if kind == "json" else ""
    i = 0
    parts = [text]
    length = len(text)
    while length < size:
        piece = unit.format(i % 60 if kind == "log" else i)
        parts.append(piece)
        length += len(piece)
        i += 1
    return "".join(parts).encode()[:size]


def main():
    try:
        import magika
    except ImportError:
        sys.exit("magika is not installed (scripts/setup.sh installs it into .venv)")
    binary = find_binary("ml_tier_bench")
    oracle = magika.Magika()
    with tempfile.TemporaryDirectory() as folder:
        inputs = []
        for kind in ("code", "log", "json"):
            for size in SIZES:
                path = os.path.join(folder, "%s-%d" % (kind, size))
                with open(path, "wb") as f:
                    f.write(corpus(kind, size))
                inputs.append(path)
        lines = subprocess.run([binary, *inputs], check=True, capture_output=True, text=True).stdout.splitlines()
        worst = float("inf")
        for path, line in zip(inputs, lines):
            _, native_seconds, content_type = line.split(" ", 2)
            data = open(path, "rb").read()
            python_seconds = best_seconds(lambda: oracle.identify_bytes(data), min_seconds=1.0)
            speedup = python_seconds / float(native_seconds)
            worst = min(worst, speedup)
            print("ml_tier classify  %-10s %8d B  %8.1f us  yardstick magika.identify_bytes %8.1f us  "
                  "speed-up %.1fx  (target >= %.0fx)  %s" % (
                      os.path.basename(path).split("-")[0], len(data), float(native_seconds) * 1e6,
                      python_seconds * 1e6, speedup, TARGET, content_type))
        print("ml_tier classify: worst speed-up %.1fx (target >= %.0fx)" % (worst, TARGET))


if __name__ == "__main__":
    main()
