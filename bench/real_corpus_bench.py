#!/usr/bin/env python3
"""The line compressors on real inputs, each beside zlib level 1 on the same bytes (same run).

    .venv/bin/python bench/real_corpus_bench.py [--only log|search|diff] [--keep DIR]

The inputs come only from what such a machine has:
- search: `grep -rn` over /usr/include and the Python standard library (a few patterns);
- diff: `git log -p` of this repository, its largest commits one by one, and `git diff` between
  two copies of a system tree, the second with edits applied (generated deterministically into a
  temporary directory);
- log: the package manager's logs (/var/log/apt, /var/log/dpkg.log; skipped when missing) and
  this project's build and test output (from build/tests when it was built: its compile
  commands and the verbose output of a few native tests).
Each input is capped at 10 MB (cut at a line end). Every line gives the best time of the call
from Python (the host's whole cost: argument copy included) and of zlib.compress(data, 1).
Targets: each compressor at most 2.5 times zlib level 1 over all its inputs, no input above 4.
Then, for each compressor, two threads sharing it against one thread on the same calls: at
least 1.8 times the throughput (the calls release the interpreter lock). When the native
benchmarks are built (scripts/run.sh bench), the logs also go to log_compressor_files_bench,
which shows the adaptive sizer's share of the log compressor's time apart.
"""
import argparse
import lzma
import os
import random
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import threading
import time
import zlib

from drivers import ROOT, best_seconds

from pendrel import _core

AGGREGATE_TARGET = 2.5
INPUT_TARGET = 4.0
THREADS_TARGET = 1.8
CAP = 10 << 20


def capped(text, cap=CAP):
    if len(text) <= cap:
        return text
    cut = text.rfind("\n", 0, cap)
    return text[: cut if cut > 0 else cap]


def run(command, cwd=None):
    """Standard output of `command` as text (undecodable bytes replaced); "" when it cannot run."""
    try:
        done = subprocess.run(command, cwd=cwd, capture_output=True, timeout=600)
    except (OSError, subprocess.TimeoutExpired):
        return ""
    return done.stdout.decode("utf-8", "replace")


def stdlib_dir():
    return sysconfig.get_paths()["stdlib"]


def search_inputs():
    python = stdlib_dir()
    grep = ["grep", "-rn", "--exclude-dir=site-packages", "--exclude-dir=__pycache__", "-I"]
    for name, pattern, where in (
        ("/usr/include 'error'", "error", ["/usr/include"]),
        ("/usr/include 'static inline'", "static inline", ["/usr/include"]),
        ("stdlib 'def '", "def ", [python]),
        ("stdlib 'self.'", "self\\.", [python]),
        ("both 'TODO|FIXME|XXX'", "TODO\\|FIXME\\|XXX", ["/usr/include", python]),
    ):
        text = capped(run(grep + [pattern] + where))
        if text:
            yield f"grep -rn {name}", text, pattern.split("\\")[0]


def git(*args):
    return run(["git", *args], cwd=ROOT)


def edited_tree_diff():
    """`git diff --no-index` between a copy of some standard-library packages and the same
    copy with deterministic edits: lines changed, blocks deleted and inserted, files removed
    and added."""
    python = stdlib_dir()
    packages = [p for p in ("email", "json", "asyncio", "http", "xml", "unittest") if os.path.isdir(os.path.join(python, p))]
    if not packages:
        return ""
    rng = random.Random(16)
    with tempfile.TemporaryDirectory() as temp:
        old, new = os.path.join(temp, "a"), os.path.join(temp, "b")
        for package in packages:
            shutil.copytree(os.path.join(python, package), os.path.join(old, package),
                            ignore=shutil.ignore_patterns("__pycache__"))
        shutil.copytree(old, new)
        for folder, _, files in sorted(os.walk(new)):
            for name in sorted(files):
                path = os.path.join(folder, name)
                roll = rng.random()
                if roll < 0.5:
                    continue
                if roll < 0.53:
                    os.remove(path)
                    continue
                with open(path, encoding="utf-8", errors="replace") as f:
                    lines = f.read().split("\n")
                for _ in range(rng.randint(1, 8)):
                    if not lines:
                        break
                    at = rng.randrange(len(lines))
                    action = rng.random()
                    if action < 0.5:
                        lines[at] = lines[at].replace("self", "this") + "  # edited"
                    elif action < 0.75:
                        del lines[at : at + rng.randint(1, 6)]
                    else:
                        lines[at:at] = [f"    log.debug('step {at}: %s', value)  # added"] * rng.randint(1, 4)
                with open(path, "w", encoding="utf-8") as f:
                    f.write("\n".join(lines))
                if roll > 0.97:
                    with open(path + ".new.py", "w", encoding="utf-8") as f:
                        f.write("\n".join(lines[:40]))
        return run(["git", "diff", "--no-index", "--no-color", "a", "b"], cwd=temp)


def diff_inputs():
    log = git("log", "-p", "--no-color")
    if log:
        yield "git log -p (this repository)", capped(log), ""
        sizes = []
        for line in git("log", "--format=%H").split():
            sizes.append((len(git("show", "--no-color", "--format=", line)), line))
        for size, commit in sorted(sizes, reverse=True)[:4]:
            yield f"git show {commit[:10]} ({size >> 10} KB)", capped(git("show", "--no-color", commit)), ""
    tree = edited_tree_diff()
    if tree:
        yield "git diff of an edited stdlib copy", capped(tree), ""


def read_log(path):
    try:
        if path.endswith(".xz"):
            return lzma.open(path, "rt", errors="replace").read()
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def log_inputs():
    paths = ["/var/log/dpkg.log"]
    if os.path.isdir("/var/log/apt"):
        paths += sorted(os.path.join("/var/log/apt", n) for n in os.listdir("/var/log/apt"))
    for path in paths:
        text = read_log(path)
        if text.count("\n") >= 50:
            yield path, capped(text), ""
    build = os.path.join(ROOT, "build", "tests")
    if os.path.isfile(os.path.join(build, "build.ninja")):
        commands = run(["ninja", "-C", build, "-t", "commands"])
        if commands:
            yield "build commands (build/tests)", capped(commands), ""
        tests = run(["ctest", "--test-dir", build, "-V", "-R", "json_test|text_|tokenizer_test|ccr_test"])
        if tests:
            yield "ctest -V output (build/tests)", capped(tests), ""


COMPRESSORS = {
    "log": (log_inputs, lambda: _core.LogCompressor(), lambda c, text, context: c.compress(text)),
    "search": (search_inputs, lambda: _core.SearchCompressor(), lambda c, text, context: c.compress(text, context)),
    "diff": (diff_inputs, lambda: _core.DiffCompressor(), lambda c, text, context: c.compress(text, context)),
}


def measure(kind, keep):
    make_inputs, make, call = COMPRESSORS[kind]
    compressor = make()
    total_ours = total_zlib = 0.0
    worst = 0.0
    largest = None
    texts = []
    for name, text, context in make_inputs():
        texts.append((name, text))
        if keep:
            with open(os.path.join(keep, f"{kind}-{len(os.listdir(keep))}.txt"), "w", encoding="utf-8") as f:
                f.write(text)
        data = text.encode("utf-8", "surrogatepass")
        call(compressor, text, context)
        ours = best_seconds(lambda: call(compressor, text, context), min_seconds=0.5, min_runs=3)
        theirs = best_seconds(lambda: zlib.compress(data, 1), min_seconds=0.5, min_runs=3)
        ratio = ours / theirs
        total_ours += ours
        total_zlib += theirs
        worst = max(worst, ratio)
        if largest is None or len(data) > len(largest[1]):
            largest = (name, text, context)
        flag = "" if ratio <= INPUT_TARGET else "  OVER TARGET"
        print(f"{kind:6} {name[:46]:46} {len(data):>10} B {ours * 1e3:9.2f} ms   zlib-1 {theirs * 1e3:8.2f} ms"
              f"   ratio {ratio:5.2f} (target <= {INPUT_TARGET}){flag}", flush=True)
    if total_zlib == 0:
        print(f"{kind:6} no input found")
        return
    aggregate = total_ours / total_zlib
    flag = "" if aggregate <= AGGREGATE_TARGET and worst <= INPUT_TARGET else "  OVER TARGET"
    print(f"{kind:6} all inputs: ratio {aggregate:5.2f} (target <= {AGGREGATE_TARGET}), "
          f"worst input {worst:5.2f} (target <= {INPUT_TARGET}){flag}", flush=True)
    two_threads(kind, compressor, call, largest)
    if kind == "log":
        sizer_share(texts)


def two_threads(kind, compressor, call, sample):
    """Throughput of two threads sharing `compressor` over that of one, on the same calls."""
    name, text, context = sample
    calls = 8

    def work(count):
        for _ in range(count):
            call(compressor, text, context)

    def one():
        work(calls)

    def two():
        threads = [threading.Thread(target=work, args=(calls // 2,)) for _ in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()

    single = best_seconds(one, min_seconds=1.0, min_runs=3)
    double = best_seconds(two, min_seconds=1.0, min_runs=3)
    speedup = single / double
    flag = "" if speedup >= THREADS_TARGET else "  UNDER TARGET"
    print(f"{kind:6} two threads, one compressor, on {name[:40]}: {speedup:4.2f} times one thread's throughput "
          f"(target >= {THREADS_TARGET}; {os.cpu_count()} CPUs, load {os.getloadavg()[0]:.1f}){flag}", flush=True)


def sizer_share(texts):
    """Runs the native log benchmark on `texts` ((name, text) pairs), when it is built."""
    where = os.environ.get("PENDREL_BENCH_BIN", os.path.join(ROOT, "build", "bench", "bench"))
    binary = os.path.join(where, "log_compressor_files_bench")
    if not os.path.isfile(binary):
        print("log    (build the native benchmarks for the adaptive sizer's share)")
        return
    with tempfile.TemporaryDirectory() as temp:
        paths = []
        for name, text in texts:
            paths.append(os.path.join(temp, "".join(c if c.isalnum() or c in "-." else "_" for c in name)))
            with open(paths[-1], "w", encoding="utf-8", errors="surrogatepass") as f:
                f.write(text)
        sys.stdout.write(run([binary, *paths]))
        sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--only", choices=sorted(COMPRESSORS))
    parser.add_argument("--keep", help="also write every input into this directory")
    args = parser.parse_args()
    if args.keep:
        os.makedirs(args.keep, exist_ok=True)
    for kind in [args.only] if args.only else ["log", "search", "diff"]:
        measure(kind, args.keep)


if __name__ == "__main__":
    start = time.perf_counter()
    main()
    print(f"real corpora: {time.perf_counter() - start:.0f} s", file=sys.stderr)
