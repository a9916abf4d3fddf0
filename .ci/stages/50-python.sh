#!/usr/bin/env bash
# The Python module: installed from this clone with pip into a fresh virtual environment of
# Debian's interpreter, as the README says, and its tests run with pytest against the built
# lzpack. What it needs and cannot install fails the stage: it is never skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
source .ci/corpus.sh

needed=(cmake g++ python3-dev python3-pytest python3-hypothesis python3-setuptools python3-venv
  python3-pip)
if ! ensure_packages "${needed[@]}"; then
  echo "FAILED: the Python stage needs ${needed[*]}"
  exit 1
fi

cmake -S . -B build >/dev/null
cmake --build build -j4 --target lzpack >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
# Debian's own interpreter: an earlier python3 on PATH may be another build without its packages.
/usr/bin/python3 -m venv --system-site-packages "${work}/venv"
"${work}/venv/bin/python" -m pip install --quiet --no-build-isolation ./python

# From the work folder, so that neither the clone's dozu/ nor python/dozu/ shadows the
# installed package.
root="${PWD}"
corpus="$(cd "${DOZU_CORPUS_DIR}" 2>/dev/null && pwd || echo "${root}/${DOZU_CORPUS_DIR}")"
cd "${work}"
DOZU_LZPACK="${root}/build/lzpack" DOZU_CORPUS_DIR="${corpus}" \
  "${work}/venv/bin/python" -m pytest -q -rs -p no:cacheprovider "${root}/python/tests"
