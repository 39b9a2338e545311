#!/usr/bin/env bash
# Sets up everything pendrel needs on a Debian machine, idempotently:
#   1. the Debian -dev packages the native core links against (apt),
#   2. a virtual environment in .venv with the Python build and test tools,
#   3. the extension module built by scikit-build-core and CMake, installed
#      into that environment (incremental: the build tree is kept in build/).
# Quick when everything is already in place.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

debian_packages=(
  build-essential pkg-config ccache git
  python3-venv python3-dev
  libboost-json1.81-dev libpcre2-dev libicu-dev libssl-dev libdeflate-dev zlib1g-dev
  libabsl-dev libgtest-dev libbenchmark-dev
)

missing=()
for package in "${debian_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  echo "setup: installing Debian packages: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi

python="${PENDREL_PYTHON:-python3}"
venv="$root/.venv"
if [ ! -x "$venv/bin/python" ]; then
  echo "setup: creating $venv"
  "$python" -m venv "$venv"
fi

requirements="$root/scripts/requirements-dev.txt"
stamp="$venv/.requirements.sha256"
wanted="$(sha256sum "$requirements" | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$wanted" ]; then
  echo "setup: installing Python packages into $venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
  "$venv/bin/python" -m pip install -q -r "$requirements"
  echo "$wanted" >"$stamp"
fi

# Build-time data: the byte-pair-encoding rank files. A sibling shared/ folder
# holds them here; elsewhere point PENDREL_BPE_DIR at a folder with the four files.
if [ -z "${PENDREL_BPE_DIR:-}" ] && [ -d "$root/../shared/data/bpe" ]; then
  export PENDREL_BPE_DIR="$(cd "$root/../shared/data/bpe" && pwd)"
fi

echo "setup: building and installing the extension module"
"$venv/bin/python" -m pip install -q --no-build-isolation --no-deps "$root"
