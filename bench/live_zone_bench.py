#!/usr/bin/env python3
"""compress_openai_responses_live_zone against json.loads + json.dumps of the same body, same run.

    .venv/bin/python bench/live_zone_bench.py [--sizes 1,10]

For each size (in MB) a Responses-API request body is generated as a coding agent sends it:
messages, reasoning items and function calls around a dozen tool outputs of mixed kinds (JSON
arrays of rows, build logs, grep results, diffs, prose), together about the given size. The host
function rewrites the body; the yardstick reads it with json.loads and writes it back with
json.dumps. The ratio live zone / (loads + dumps) is printed beside both times.

Target: the live zone at most 1.5 times loads + dumps.
"""
import argparse
import json
import random

from drivers import best_seconds

from pendrel import _core

TARGET_RATIO = 1.5
KINDS = ["json", "log", "grep", "diff", "prose", "json", "log", "grep", "diff", "json", "log", "grep"]


def json_rows(rnd, size):
    rows, length = [], 0
    while length < size:
        row = {"id": len(rows), "status": rnd.choice(["ok", "ok", "ok", "error", "retry"]),
               "latency_ms": rnd.randint(1, 900), "region": rnd.choice(["eu-west-1", "us-east-1"]),
               "message": f"request {rnd.randint(1, 10 ** 6)} handled by worker {rnd.randint(1, 64)}"}
        rows.append(row)
        length += len(json.dumps(row)) + 2
    return json.dumps(rows, indent=1)


def build_log(rnd, size):
    lines, length = [], 0
    while length < size:
        roll = rnd.random()
        if roll < 0.01:
            line = f"src/mod{rnd.randint(1, 99)}.c:{rnd.randint(1, 900)}: error: expected ';' before '}}'"
        elif roll < 0.05:
            line = f"[WARN] deprecated call in module_{rnd.randint(1, 400)}"
        else:
            line = f"[INFO] compiling src/module_{rnd.randint(1, 4000)}.c -> build/module.o ({rnd.randint(1, 99)} ms)"
        lines.append(line)
        length += len(line) + 1
    return "\n".join(lines)


def grep_results(rnd, size):
    lines, length = [], 0
    while length < size:
        line = (f"src/pkg{rnd.randint(1, 60)}/handler.py:{rnd.randint(1, 3000)}:"
                f"    return retry(request, attempts={rnd.randint(1, 9)})  # timeout path")
        lines.append(line)
        length += len(line) + 1
    return "\n".join(lines)


def diff(rnd, size):
    parts, length, n = [], 0, 0
    while length < size:
        part = (f"diff --git a/pkg/f{n}.go b/pkg/f{n}.go\n--- a/pkg/f{n}.go\n+++ b/pkg/f{n}.go\n"
                "@@ -1,30 +1,30 @@\n" + "".join(f" \tctx := line{j}(\"\u00e9\")\n" for j in range(14))
                + f"-\told({rnd.randint(1, 99)})\n+\tnew({rnd.randint(1, 99)})\n"
                + "".join(f" \tctx := tail{j}()\n" for j in range(14)))
        parts.append(part)
        length += len(part)
        n += 1
    return "".join(parts)


def prose(rnd, size):
    words = "the service restarted after the cache warmed and every request returned in time".split()
    return " ".join(rnd.choice(words) for _ in range(size // 6))


GENERATORS = {"json": json_rows, "log": build_log, "grep": grep_results, "diff": diff, "prose": prose}


def agent_body(megabytes, seed=7):
    rnd = random.Random(seed)
    share = int(megabytes * 1e6 / len(KINDS))
    items = [{"type": "message", "role": "user",
              "content": [{"type": "input_text", "text": "Why does the build fail? \u2615"}]}]
    for n, kind in enumerate(KINDS):
        items.append({"type": "reasoning", "id": f"rs_{n}", "summary": [{"type": "summary_text", "text": "Look."}]})
        items.append({"type": "function_call", "call_id": f"call_{n}", "name": "shell",
                      "arguments": json.dumps({"command": ["bash", "-lc", f"step {n}"]})})
        items.append({"type": "function_call_output", "call_id": f"call_{n}", "output": GENERATORS[kind](rnd, share)})
    body = {"model": "gpt-5-codex", "input": items, "store": False, "stream": True,
            "tools": [{"type": "function", "name": "shell", "parameters": {"type": "object"}}]}
    return json.dumps(body).encode()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1,10", help="body sizes in MB, comma-separated")
    args = parser.parse_args()
    for megabytes in (float(s) for s in args.sizes.split(",")):
        body = agent_body(megabytes)
        result = _core.compress_openai_responses_live_zone(body)
        seconds = best_seconds(lambda: _core.compress_openai_responses_live_zone(body), min_runs=3)
        yardstick = best_seconds(lambda: json.dumps(json.loads(body)), min_runs=3)
        ratio = seconds / yardstick
        print(f"{len(body) / 1e6:5.2f} MB body -> {len(result[0]) / 1e6:5.2f} MB {result[3]}: live zone "
              f"{seconds * 1e3:8.2f} ms, json.loads + json.dumps {yardstick * 1e3:8.2f} ms, ratio {ratio:5.2f} "
              f"(target <= {TARGET_RATIO})")


if __name__ == "__main__":
    main()
