#!/usr/bin/env python3
"""SmartCrusher.crush on 1 MB and 10 MB JSON arrays against json.loads of the same text, same run.

    .venv/bin/python bench/smart_crusher_bench.py [--sizes 1,10] [--threads-mb 1]

For each size, an array of API-style rows (nested objects, ids, timestamps, an error now and
then) is crushed by the default crusher (lossless table first) and by one built
without_compaction (row selection and CCR offload), and json.loads reads the same text; the
ratio crush / json.loads is printed beside both times. Then two threads crush on one
SmartCrusher at once and their throughput is compared with one thread's (the interpreter lock
is released while crushing; on a machine shared with others the figure varies: run it when
the machine is quiet).

Targets: crush at most 1.0 times json.loads; two threads at least 1.8 times one thread.
"""
import argparse
import gc
import json
import random
import threading
import time

from drivers import best_seconds

from pendrel import _core

TARGET_RATIO = 1.0
TARGET_SCALING = 1.8


def api_rows(megabytes, seed=11):
    rnd = random.Random(seed)
    rows, size, i = [], 0, 0
    while size < megabytes * 1_000_000:
        row = {
            "id": f"ord_{100000 + i}",
            "created_at": f"2024-05-{1 + i % 28:02d}T{i % 24:02d}:{i % 60:02d}:00Z",
            "status": "payment_failed" if i % 101 == 7 else rnd.choice(["delivered", "shipped", "pending"]),
            "customer": {"id": f"cus_{rnd.randint(1, 5000)}", "country": rnd.choice(["FR", "PT", "GB", "DE"])},
            "total": round(rnd.uniform(5, 900), 2),
            "items": rnd.randint(1, 9),
            "note": rnd.choice(["", "gift wrap", "leave at door", "call first"]),
        }
        rows.append(row)
        size += len(json.dumps(row)) + 2
        i += 1
    return json.dumps(rows, indent=1)


def timed(fn):
    gc_was_enabled = gc.isenabled()
    gc.disable()
    try:
        return best_seconds(fn)
    finally:
        if gc_was_enabled:
            gc.enable()


def thread_scaling(text, seconds=3.0):
    crusher = _core.SmartCrusher.without_compaction()

    def run(threads):
        counts = [0] * threads
        stop = time.perf_counter() + seconds

        def work(slot):
            while time.perf_counter() < stop:
                crusher.crush(text)
                counts[slot] += 1

        workers = [threading.Thread(target=work, args=(t,)) for t in range(threads)]
        start = time.perf_counter()
        for w in workers:
            w.start()
        for w in workers:
            w.join()
        return sum(counts) / (time.perf_counter() - start)

    one = run(1)
    two = run(2)
    return one, two


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sizes", default="1,10", help="array sizes in MB, comma-separated")
    parser.add_argument("--threads-mb", type=float, default=1.0, help="array size for the thread test")
    args = parser.parse_args()

    for mb in (float(s) for s in args.sizes.split(",")):
        text = api_rows(mb)
        loads = timed(lambda: json.loads(text))
        print(f"{len(text) / 1e6:.1f} MB array: json.loads {loads * 1e3:.1f} ms")
        for label, crusher in (("crush (default)", _core.SmartCrusher()),
                               ("crush (without_compaction)", _core.SmartCrusher.without_compaction())):
            result = crusher.crush(text)
            seconds = timed(lambda: crusher.crush(text))
            ratio = seconds / loads
            verdict = "meets" if ratio <= TARGET_RATIO else "misses"
            print(f"  {label:<28} {seconds * 1e3:8.1f} ms  ratio {ratio:.2f}  ({verdict} target "
                  f"{TARGET_RATIO}; {result.strategy[:40]}, {len(result.compressed)} bytes out)")

    one, two = thread_scaling(api_rows(args.threads_mb))
    scaling = two / one
    verdict = "meets" if scaling >= TARGET_SCALING else "misses"
    print(f"threads on one crusher: 1 thread {one:.1f} crushes/s, 2 threads {two:.1f} crushes/s, "
          f"scaling {scaling:.2f} ({verdict} target {TARGET_SCALING})")


if __name__ == "__main__":
    main()
