#!/usr/bin/env python3
"""Reading a 10 MB JSON document: the native reader against json.loads, same bytes, same run.

    .venv/bin/python bench/json_reader_bench.py [--mb N] [--input PATH]

The native side is build/bench/bench/json_reader_bench (or $PENDREL_BENCH_BIN, a directory
holding it or the binary itself). It generates the document (or reads --input), writes it
and its canonical text to a temporary folder and times building the value tree. This script
then times json.loads on the same bytes, given as bytes and as str (the faster one is the
yardstick; garbage collection is off while it runs, as timeit does), and checks that the
canonical text equals json.dumps of the loaded document with compact separators and raw
non-ASCII (true whenever the document's floats are in shortest form and keys are unique).

Target: the native reader at least 2 times as fast as json.loads.
"""
import argparse
import gc
import json
import os
import subprocess
import sys
import tempfile

from drivers import best_seconds, find_binary

TARGET = 2.0
NAME = "json_reader_bench"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, default=10.0)
    parser.add_argument("--input", help="a JSON document to read instead of the generated one")
    args = parser.parse_args()

    binary = find_binary(NAME)
    with tempfile.TemporaryDirectory() as tmp:
        doc_path = os.path.join(tmp, "doc.json")
        canonical_path = os.path.join(tmp, "canonical.json")
        command = [binary, "--mb", str(args.mb), "--canonical", canonical_path]
        command += ["--input", args.input] if args.input else ["--write", doc_path]
        run = subprocess.run(command, check=True, capture_output=True, text=True)
        print(run.stdout, end="")
        native = next(float(line.split()[1]) for line in run.stdout.splitlines()
                      if line.startswith("native_seconds "))
        with open(args.input or doc_path, "rb") as f:
            data = f.read()
        with open(canonical_path, "rb") as f:
            canonical = f.read()

    text = data.decode("utf-8")
    dumped = json.dumps(json.loads(data), ensure_ascii=False, separators=(",", ":")).encode("utf-8")
    print("canonical text equals json.dumps:", "yes" if dumped == canonical else "NO")

    gc_was_enabled = gc.isenabled()
    gc.disable()
    try:
        loads_bytes = best_seconds(lambda: json.loads(data))
        loads_str = best_seconds(lambda: json.loads(text))
    finally:
        if gc_was_enabled:
            gc.enable()
    yardstick = min(loads_bytes, loads_str)
    ratio = yardstick / native
    mb = len(data) / 1e6
    print(f"json.loads(bytes) {loads_bytes * 1e3:.2f} ms  json.loads(str) {loads_str * 1e3:.2f} ms")
    print(f"json_reader {len(data)} bytes  native {native * 1e3:.2f} ms ({mb / native:.0f} MB/s)  "
          f"yardstick json.loads {yardstick * 1e3:.2f} ms ({mb / yardstick:.0f} MB/s)  "
          f"speed-up {ratio:.2f}x  (target >= {TARGET:.1f}x)  {'ok' if ratio >= TARGET else 'BELOW TARGET'}")
    return 0 if dumped == canonical else 1


if __name__ == "__main__":
    sys.exit(main())
