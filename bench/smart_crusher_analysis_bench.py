#!/usr/bin/env python3
"""SmartCrusher array analysis and row planning against json.loads, same bytes, same run.

    .venv/bin/python bench/smart_crusher_analysis_bench.py [--rows 1000,50000] [--shapes logs,...]

For each shape (log records, search results, a metrics time series, generic records) and row
count, the native side, build/bench/bench/smart_crusher_analysis_bench (or $PENDREL_BENCH_BIN, a
directory holding it or the binary itself), generates the compact JSON array, writes it to a
temporary file and times analyze_array followed by create_plan on the parsed rows (default
configuration, row budget 15, no query). This script then times json.loads on the same bytes,
given as bytes and as str (the faster one is the yardstick; garbage collection is off while it
runs, as timeit does), and prints the ratio of the native time to the yardstick.

Target: analysis and planning together at most as long as json.loads (ratio <= 1.0).
"""
import argparse
import gc
import json
import os
import subprocess
import sys
import tempfile

from drivers import best_seconds, find_binary

TARGET = 1.0
NAME = "smart_crusher_analysis_bench"
SHAPES = ("logs", "search", "metrics", "generic")


def loads_seconds(data):
    text = data.decode("utf-8")
    gc_was_enabled = gc.isenabled()
    gc.disable()
    try:
        return min(best_seconds(lambda: json.loads(data)), best_seconds(lambda: json.loads(text)))
    finally:
        if gc_was_enabled:
            gc.enable()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", default="1000,50000", help="comma-separated row counts")
    parser.add_argument("--shapes", default=",".join(SHAPES), help="comma-separated shapes")
    args = parser.parse_args()

    binary = find_binary(NAME)
    worst = 0.0
    with tempfile.TemporaryDirectory() as tmp:
        for shape in args.shapes.split(","):
            for rows in (int(r) for r in args.rows.split(",")):
                path = os.path.join(tmp, f"{shape}_{rows}.json")
                run = subprocess.run([binary, "--shape", shape, "--rows", str(rows), "--write", path],
                                     check=True, capture_output=True, text=True)
                lines = run.stdout.splitlines()
                native = next(float(line.split()[1]) for line in lines if line.startswith("native_seconds "))
                with open(path, "rb") as f:
                    data = f.read()
                yardstick = loads_seconds(data)
                ratio = native / yardstick
                worst = max(worst, ratio)
                print(lines[0])
                print(f"smart_crusher_analysis {shape:<8} {rows:>6} rows {len(data):>9} B  "
                      f"native {native * 1e3:8.2f} ms  yardstick json.loads {yardstick * 1e3:8.2f} ms  "
                      f"ratio {ratio:5.2f}  (target <= {TARGET:.1f})"
                      f"{'' if ratio <= TARGET else '  OVER TARGET'}", flush=True)
    print(f"worst ratio {worst:.2f} (target <= {TARGET:.1f})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
