#!/usr/bin/env bash
# The JavaScript package: the codec built to WebAssembly with clang and wasi-libc, the package's
# tests under Node.js against the built lzpack, its tarball packed, measured and installed
# offline, its declarations checked by TypeScript, and the web page driven in Debian's headless
# Chromium through playwright-core from npm. What it needs and cannot install fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
source .ci/corpus.sh

needed=(cmake g++ clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32
  libclang-rt-14-dev-wasm32 chromium)
# A Node.js of 18 or later that is already there (with its own npm) is used as it is.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then needed+=(nodejs npm); fi
if ! ensure_packages "${needed[@]}"; then
  echo "FAILED: the JavaScript stage needs ${needed[*]}"
  exit 1
fi
if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)'; then
  echo "FAILED: the JavaScript package needs Node.js 18 or later, not $(node --version)"
  exit 1
fi

cmake -S . -B build >/dev/null
cmake --build build -j4 --target lzpack >/dev/null
js/build.sh

root="${PWD}"
corpus="$(cd "${DOZU_CORPUS_DIR}" 2>/dev/null && pwd || echo "${root}/${DOZU_CORPUS_DIR}")"
export DOZU_LZPACK="${root}/build/lzpack" DOZU_CORPUS_DIR="${corpus}"
work="$(mktemp -d)"
trap 'rm -rf "${work}"' EXIT
export npm_config_cache="${work}/npm-cache" npm_config_audit=false npm_config_fund=false \
  npm_config_update_notifier=false

(cd js && npm test)

# The tarball: small, and whole without a build or the registry.
# The .wasm files were built above, so npm pack need not build them again.
(cd js && npm pack --silent --ignore-scripts --pack-destination "${work}" >/dev/null)
tarball="$(echo "${work}"/dozu-*.tgz)"
size="$(stat -c %s "${tarball}")"
echo "npm tarball: ${size} bytes"
if [ "${size}" -ge 204800 ]; then
  echo "FAILED: the npm tarball has ${size} bytes, 200 KiB or more"
  exit 1
fi
mkdir "${work}/app"
(cd "${work}/app" && echo '{"type": "module", "private": true}' >package.json &&
  npm install --offline --silent "${tarball}" &&
  node -e 'import("dozu").then(({ pack, unpack }) => {
    const data = new TextEncoder().encode("abcabcabc");
    if (unpack(pack(data)).join() !== data.join()) process.exit(1);
  })')

# The tools from npm, in a folder of their own: the package itself depends on nothing.
# playwright-core 1.57 is the last that runs on Node.js 18; it never downloads a browser of its
# own, and the variable says so again for any install step that might.
mkdir "${work}/tools"
(cd "${work}/tools" && echo '{"private": true}' >package.json &&
  PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --silent --no-save playwright-core@1.57.0 \
    typescript@5.6.3)
"${work}/tools/node_modules/.bin/tsc" --strict --noEmit --module nodenext \
  --moduleResolution nodenext --target es2022 js/test/typed_calls.ts

# The page, in Debian's Chromium.
DOZU_PLAYWRIGHT="${work}/tools" DOZU_CHROMIUM=/usr/bin/chromium \
  node --test js/browser-test/page.test.js
