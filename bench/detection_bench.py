#!/usr/bin/env python3
"""detect_content_type per call on 1 KB, 64 KB and 1 MB inputs, beside Python magika's
identify_bytes on the same bytes when magika is installed (same run).

    .venv/bin/python bench/detection_bench.py

The first call (which builds the learned model's session when ONNX Runtime is found) is made
before timing: the figures are per call on a warm process. Target: at least 3 times faster than
magika per call.
"""
import logging
import sys

from drivers import best_seconds

from pendrel import _core

TARGET = 3.0


def corpus(size):
    line = 'def handler(event):\n    return {"status": 200, "body": event.get("body", "")}\n'
    text = (line * (size // len(line) + 1))[:size]
    return text


def main():
    # Without the learned model every call reports its failure; keep the output to the figures.
    logging.getLogger("pendrel_core.transforms.detection").setLevel(logging.ERROR)
    try:
        from magika import Magika
        magika = Magika()
    except Exception as error:  # not installed, or no model
        magika = None
        print(f"magika unavailable ({error.__class__.__name__}); timing pendrel only", file=sys.stderr)
    worst = None
    for label, size in (("1 KB", 1 << 10), ("64 KB", 64 << 10), ("1 MB", 1 << 20)):
        text = corpus(size)
        data = text.encode()
        _core.detect_content_type(text)
        ours = best_seconds(lambda: _core.detect_content_type(text), min_seconds=0.5)
        line = f"detect_content_type {label:>6}  {ours * 1e3:9.3f} ms/call"
        if magika is not None:
            magika.identify_bytes(data)
            theirs = best_seconds(lambda: magika.identify_bytes(data), min_seconds=0.5)
            speedup = theirs / ours
            worst = speedup if worst is None else min(worst, speedup)
            line += f"  magika.identify_bytes {theirs * 1e3:9.3f} ms/call  {speedup:6.2f}x faster (target >= {TARGET})"
        print(line)
    if worst is not None:
        print(f"worst speed-up {worst:.2f}x (target >= {TARGET})")


if __name__ == "__main__":
    main()
