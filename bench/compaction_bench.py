#!/usr/bin/env python3
"""Lossless rendering of uniform tabular arrays: ours against the TOON encoder `toons`, same rows, same run.

    .venv/bin/python bench/compaction_bench.py [--mb N ...]

The native side is build/bench/bench/compaction_bench (or $PENDREL_BENCH_BIN, a directory
holding it or the binary itself). For each size (1 and 10 MB unless --mb says otherwise) it
generates a uniform JSON array of flat records, writes it and its csv-schema rendering to a
temporary folder, and times compact_rows plus the formatter on the parsed rows. This script
loads the same text with json.loads and times toons.dumps on the loaded rows (garbage
collection off while it runs, as timeit does), runs the native side once more (the better of
its two runs counts), then compares time and output size in UTF-8 bytes.

Targets: our rendering faster than toons, and no larger than its output.
"""
import argparse
import gc
import json
import os
import subprocess
import sys
import tempfile

from drivers import best_seconds, find_binary

NAME = "compaction_bench"


def field(stdout, name):
    return next(line.split()[1] for line in stdout.splitlines() if line.startswith(name + " "))


def compare(binary, toons, mb):
    with tempfile.TemporaryDirectory() as tmp:
        json_path = os.path.join(tmp, "rows.json")
        output_path = os.path.join(tmp, "rendered.txt")
        run = subprocess.run([binary, "--mb", str(mb), "--write", json_path, "--output", output_path],
                             check=True, capture_output=True, text=True)
        print(run.stdout, end="")
        native = float(field(run.stdout, "native_seconds"))
        with open(json_path, "rb") as f:
            data = f.read()
        with open(output_path, "rb") as f:
            rendered = f.read()

    rows = json.loads(data)
    encoded = toons.dumps(rows).encode("utf-8")
    gc_was_enabled = gc.isenabled()
    gc.disable()
    try:
        yardstick = best_seconds(lambda: toons.dumps(rows))
    finally:
        if gc_was_enabled:
            gc.enable()
    # The two sides run in turn, in two processes: timing ours once more after
    # toons keeps a burst of load on the shared machine from deciding the ratio.
    again = subprocess.run([binary, "--mb", str(mb)], check=True, capture_output=True, text=True)
    native = min(native, float(field(again.stdout, "native_seconds")))

    header, _, _ = rendered.partition(b"\n")
    assert header.startswith(b"[%d]{" % len(rows)), header[:80]
    speed_up = yardstick / native
    size_ratio = len(rendered) / len(encoded)
    fast = speed_up > 1.0
    small = len(rendered) <= len(encoded)
    print(f"compaction {mb:g} MB: {len(rows)} rows, JSON {len(data)} bytes")
    print(f"  ours  csv-schema  {native * 1e3:8.2f} ms  {len(rendered):9d} bytes")
    print(f"  toons.dumps       {yardstick * 1e3:8.2f} ms  {len(encoded):9d} bytes")
    print(f"  speed-up {speed_up:.2f}x (target > 1.0) {'ok' if fast else 'BELOW TARGET'};  "
          f"size {size_ratio:.3f} of toons (target <= 1.0) {'ok' if small else 'ABOVE TARGET'}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, nargs="+", default=[1.0, 10.0])
    args = parser.parse_args()
    try:
        import toons
    except ImportError:
        sys.exit("toons is not installed: .venv/bin/python -m pip install -r scripts/requirements-dev.txt")
    binary = find_binary(NAME)
    for mb in args.mb:
        compare(binary, toons, mb)
    return 0


if __name__ == "__main__":
    sys.exit(main())
