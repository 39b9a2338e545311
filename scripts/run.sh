#!/usr/bin/env bash
# One entry point for developers and CI. Every command first runs setup.sh.
#   scripts/run.sh examples   run the command line on the bundled examples
#   scripts/run.sh tests      run every test: C++ (GoogleTest via ctest), then Python (pytest);
#                             then both again with the portable kernels forced
#   scripts/run.sh bench      run every benchmark and print ratios to its yardstick
#   scripts/run.sh sanitize   every test again, built with AddressSanitizer and UBSan
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
command="${1:-}"
case "$command" in
  examples | tests | bench | sanitize) ;;
  *)
    echo "usage: scripts/run.sh {examples|tests|bench|sanitize}" >&2
    exit 2
    ;;
esac

"$root/scripts/setup.sh"
venv_python="$root/.venv/bin/python"
export PATH="$root/.venv/bin:$PATH"
# The rank files setup.sh found or fetched (see there).
if [ -z "${PENDREL_BPE_DIR:-}" ]; then
  if [ -d "$root/../shared/data/bpe" ]; then
    export PENDREL_BPE_DIR="$(cd "$root/../shared/data/bpe" && pwd)"
  else
    export PENDREL_BPE_DIR="$root/.cache/bpe"
  fi
fi

native_build() {  # native_build DIR CMAKE_OPTIONS...
  local dir="$1"
  shift
  cmake -S "$root" -B "$dir" -G Ninja -DPENDREL_BUILD_MODULE=OFF \
    -DPython_EXECUTABLE="$venv_python" "$@" >/dev/null
  cmake --build "$dir"
}

case "$command" in
  examples)
    for example in "$root"/examples/*; do
      [ -f "$example" ] || continue
      echo "== $(basename "$example")"
      case "$example" in
        *.log) "$venv_python" -m pendrel compress --kind log "$example" ;;
        *grep*) "$venv_python" -m pendrel compress --kind search --context "order error" "$example" ;;
        *.diff) "$venv_python" -m pendrel compress --kind diff --context "stock reservation" "$example" ;;
        # Responses-API request bodies: the rewritten body's size; the outcome goes to standard error.
        *.body.json) "$venv_python" -m pendrel live-zone "$example" | wc -c |
          xargs printf 'body: %s -> %s bytes\n' "$(wc -c <"$example")" ;;
        *.json) "$venv_python" -m pendrel compress --kind json --query "payment failed" "$example" ;;
        *) "$venv_python" -m pendrel score "$example" | head -n 20 ;;
      esac
    done
    ;;
  tests)
    native_build "$root/build/tests" -DPENDREL_BUILD_TESTS=ON
    export PENDREL_PROBE_DIR="$root/build/tests/tests/python/probe"
    run_suites() {
      ctest --test-dir "$root/build/tests" --output-on-failure -j "$(nproc)"
      "$venv_python" -m pytest -q "$root/tests/python"
    }
    run_suites
    # The same builds once more with every processor-specific kernel replaced
    # by its portable version (core/common/cpu.h), so that both stay equal.
    echo "== again with PENDREL_PORTABLE_KERNELS=1"
    (
      export PENDREL_PORTABLE_KERNELS=1
      run_suites
    )
    ;;
  sanitize)
    # The module is built into the same tree and loaded from a copy of the
    # package, with the sanitizer runtimes preloaded into the interpreter.
    native_build "$root/build/sanitize" -DPENDREL_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
    ctest --test-dir "$root/build/sanitize" --output-on-failure
    cmake -S "$root" -B "$root/build/sanitize" -DPENDREL_BUILD_MODULE=ON >/dev/null
    cmake --build "$root/build/sanitize" --target _core
    package="$root/build/sanitize/package"
    rm -rf "$package" && mkdir -p "$package"
    cp -r "$root/python/pendrel" "$package/"
    cp "$root/build/sanitize/bindings/"_core*.so "$package/pendrel/"
    PYTHONPATH="$package" PENDREL_PROBE_DIR="$root/build/sanitize/tests/python/probe" \
      ASAN_OPTIONS=detect_leaks=0 \
      LD_PRELOAD="$(gcc -print-file-name=libasan.so) $(gcc -print-file-name=libubsan.so)" \
      "$venv_python" -m pytest -q -p no:cacheprovider "$root/tests/python"
    ;;
  bench)
    native_build "$root/build/bench" -DPENDREL_BUILD_BENCH=ON
    export PENDREL_BENCH_BIN="$root/build/bench/bench"
    for bench in "$root"/build/bench/bench/*_bench; do
      [ -x "$bench" ] && "$bench"
    done
    # Benchmarks whose yardstick lives in Python (json.loads, tiktoken, the
    # module's own host surface) are Python drivers.
    for bench in "$root"/bench/*_bench.py; do
      [ -f "$bench" ] && "$venv_python" "$bench"
    done
    ;;
esac
