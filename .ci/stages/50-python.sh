#!/usr/bin/env bash
# The Python module: installed from this clone with pip into a fresh virtual environment of
# Debian's interpreter, as the README says, and its tests run with pytest against the built
# lzpack (NumPy arrays among the buffers); the stub checked by mypy --strict, and the licence
# looked for in the source distribution. What it needs and cannot install fails the stage: it
# is never skipped.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
source .ci/corpus.sh

needed=(cmake g++ python3-dev python3-pytest python3-hypothesis python3-setuptools python3-venv
  python3-pip python3-numpy python3-mypy)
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

cd "${root}"
# A typed program's calls of every public name, against the stub.
MYPYPATH=python "${work}/venv/bin/python" -m mypy --strict --no-incremental \
  --cache-dir=/dev/null python/tests/typed_calls.py
# The installed wheel's licence is among the tests; the source distribution's is here.
(cd python && "${work}/venv/bin/python" -c \
  'import sys; from setuptools import build_meta; build_meta.build_sdist(sys.argv[1])' \
  "${work}/sdist" >/dev/null 2>&1)
if ! tar -xOzf "${work}"/sdist/dozu-*.tar.gz --wildcards 'dozu-*/LICENSE' | cmp -s - LICENSE; then
  echo "FAILED: the source distribution carries no copy of LICENSE"
  exit 1
fi
