# Shared by the CI stages: install missing Debian packages without asking.
# ensure_packages PKG...: 0 when all are installed afterwards, 1 (with a message) otherwise,
# the packages that it could not install then in not_installed, for skip to name.
not_installed=""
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
    not_installed="${missing[*]}"
    echo "could not install: ${not_installed}"
    return 1
  fi
}

# skip REASON...: ends the stage without checking what it is for, saying why on a line of its
# own, which the summary of .ci/run shows. Nearly always the reason is something that an
# install step should have brought (name the packages in it): under CI=true, where a stage that
# checked nothing must not pass, the stage fails instead.
# skip --even-in-ci REASON...: for a reason that no install can change, such as a processor
# without the instructions that the stage is about; a skip under CI=true too.
skip() {
  local even_in_ci=false
  if [ "${1:-}" = --even-in-ci ]; then
    even_in_ci=true
    shift
  fi
  local why="$*${not_installed:+ (could not install: ${not_installed})}"
  if [ "$even_in_ci" = true ]; then
    echo "${skipped_whatever_is_installed}: ${why}"
  elif [ "${CI:-}" = true ]; then
    echo "FAILED: ${why}; under CI=true a stage may not skip for that"
    exit 1
  else
    echo "SKIPPED: ${why}"
  fi
  exit 0
}
skipped_whatever_is_installed="SKIPPED (no install can change this)"

# stage_outcome NAME STATUS LOG: the summary line of a stage that ended with STATUS after
# printing LOG: passed, skipped (why) or failed (why, where the stage said so, else its status);
# its own status is 1 for a failed stage. Under CI=true a stage that says "SKIPPED: " without
# the helper above has failed all the same.
stage_outcome() {
  local name="$1" status="$2" log="$3" why
  if [ "$status" -ne 0 ]; then
    why=$(sed -n 's/^FAILED: //p' "$log" | tail -n 1)
    echo "$name: failed (${why:-status $status})"
    return 1
  fi
  # The prefix holds no character that a basic regular expression takes for anything else.
  why=$(sed -n "s/^${skipped_whatever_is_installed}: //p" "$log" | tail -n 1)
  if [ -n "$why" ]; then
    echo "$name: skipped ($why)"
    return 0
  fi
  why=$(sed -n 's/^SKIPPED: //p' "$log" | tail -n 1)
  if [ -z "$why" ]; then
    echo "$name: passed"
  elif [ "${CI:-}" = true ]; then
    echo "$name: failed (skipped under CI=true: $why)"
    return 1
  else
    echo "$name: skipped ($why)"
  fi
}
