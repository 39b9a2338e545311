#!/usr/bin/env python3
"""protect_tags on a 1 MB agent prompt beside zlib level 1 on the same bytes (same run).

    .venv/bin/python bench/tag_protector_bench.py [--mb N]

The prompt mixes prose, HTML, code fences and custom workflow tags (some nested, some
self-closing, some unclosed), as agents send them. Target: ratio <= 1.0.
"""
import argparse
import random
import zlib

from drivers import best_seconds

from pendrel import _core

TARGET = 1.0


def prompt(size):
    """Turns of an agent conversation: prose, tool results of a few kilobytes wrapped in workflow
    tags, reminders, rendered HTML and code with comparison operators."""
    rng = random.Random(7)
    words = ("the build step failed because the module could not be found in the configured path "
             "retry after installing the dependency and rerun the tests with verbose output").split()

    def prose(n):
        return " ".join(rng.choice(words) for _ in range(n)) + ".\n"

    def log_lines(n):
        return "".join(f"2026-12-13T02:{i % 60:02d}:00 INFO step {i} ok\n" for i in range(n))

    turns = [
        lambda n: prose(120),
        lambda n: f"<tool_result id=\"{n}\">\n{log_lines(40)}</tool_result>\n",
        lambda n: "<system-reminder>Keep answers short and cite the files you changed.</system-reminder>\n",
        lambda n: "<div class=\"note\"><p>Rendered <b>HTML</b> stays compressible.</p></div>\n" + prose(40),
        lambda n: "```python\nif a < b and c > d:\n    print('<not a tag>')\n```\n" + prose(60),
        lambda n: "<context-marker/>\n",
    ]
    out = []
    total = 0
    n = 0
    while total < size:
        piece = rng.choice(turns)(n)
        n += 1
        out.append(piece)
        total += len(piece)
    return "".join(out)[:size]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mb", type=float, default=1.0)
    args = parser.parse_args()
    text = prompt(int(args.mb * (1 << 20)))
    data = text.encode()
    cleaned, blocks = _core.protect_tags(text)
    assert _core.restore_tags(cleaned, blocks) == text
    ours = best_seconds(lambda: _core.protect_tags(text))
    zlib1 = best_seconds(lambda: zlib.compress(data, 1))
    ratio = ours / zlib1
    over = "  OVER TARGET" if ratio > TARGET else ""
    print(f"protect_tags {len(data):>9} B  {ours * 1e3:8.3f} ms  zlib-1 {zlib1 * 1e3:8.3f} ms  "
          f"ratio {ratio:6.3f} (target <= {TARGET}; {len(blocks)} blocks){over}")


if __name__ == "__main__":
    main()
