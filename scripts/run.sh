#!/usr/bin/env bash
# One entry point for developers and CI. Every command first runs setup.sh.
#   scripts/run.sh examples   run the command line on the bundled examples
#   scripts/run.sh tests      run every test: C++ (GoogleTest via ctest), then Python (pytest)
#   scripts/run.sh bench      run every benchmark and print ratios to its yardstick
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
command="${1:-}"
case "$command" in
  examples | tests | bench) ;;
  *)
    echo "usage: scripts/run.sh {examples|tests|bench}" >&2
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
        *) "$venv_python" -m pendrel score "$example" | head -n 20 ;;
      esac
    done
    ;;
  tests)
    native_build "$root/build/tests" -DPENDREL_BUILD_TESTS=ON
    ctest --test-dir "$root/build/tests" --output-on-failure -j "$(nproc)"
    export PENDREL_PROBE_DIR="$root/build/tests/tests/python/probe"
    "$venv_python" -m pytest -q "$root/tests/python"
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
