# Shared by the CI stages: install missing Debian packages without asking.
# ensure_packages PKG...: 0 when all are installed afterwards, 1 (with a message) otherwise.
ensure_packages() {
  local missing=()
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${DOZU_APT_UPDATED:-}" ]; then
    apt-get update -q >/dev/null 2>&1 || true
    export DOZU_APT_UPDATED=1
  fi
  if ! apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null 2>&1; then
    echo "could not install: ${missing[*]}"
    return 1
  fi
}
