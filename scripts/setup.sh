#!/usr/bin/env bash
# Sets up everything pendrel needs on a Debian machine, idempotently:
#   1. the Debian -dev packages the native core links against, and clang for
#      the fuzz targets (apt),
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
  clang libclang-rt-14-dev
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
# holds them in the project's workplace; elsewhere they are fetched once from
# their published location into .cache/bpe and checked against their
# published SHA-256 (the build checks them again before embedding them).
if [ -z "${PENDREL_BPE_DIR:-}" ]; then
  if [ -d "$root/../shared/data/bpe" ]; then
    export PENDREL_BPE_DIR="$(cd "$root/../shared/data/bpe" && pwd)"
  else
    export PENDREL_BPE_DIR="$root/.cache/bpe"
    "$venv/bin/python" - "$PENDREL_BPE_DIR" <<'PY'
import hashlib, pathlib, sys, urllib.request
published = {
    "o200k_base": "446a9538cb6c348e3516120d7c08b09f57c36495e2acfffe59a5bf8b0cfb1a2d",
    "cl100k_base": "223921b76ee99bde995b7ff738513eef100fb51d18c93597a113bcffe865b2a7",
    "p50k_base": "94b5ca7dff4d00767bc256fdd1b27e5b17361d7b8a5f968547f9f23eb70d2069",
    "r50k_base": "306cd27f03c1a714eca7108e03d66b7dc042abe8c258b44c199a7ed9838dd930",
}
folder = pathlib.Path(sys.argv[1])
folder.mkdir(parents=True, exist_ok=True)
for name, sha256 in published.items():
    path = folder / f"{name}.tiktoken"
    if path.exists() and hashlib.sha256(path.read_bytes()).hexdigest() == sha256:
        continue
    print(f"setup: fetching {name}.tiktoken")
    url = f"https://openaipublic.blob.core.windows.net/encodings/{name}.tiktoken"
    data = urllib.request.urlopen(url, timeout=120).read()
    if hashlib.sha256(data).hexdigest() != sha256:
        sys.exit(f"setup: {name}.tiktoken does not match its published SHA-256")
    path.write_bytes(data)
PY
  fi
fi

echo "setup: building and installing the extension module"
"$venv/bin/python" -m pip install -q --no-build-isolation --no-deps "$root"
