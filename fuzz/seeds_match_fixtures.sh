#!/usr/bin/env bash
# seeds_match_fixtures.sh WRITE_SEEDS SEEDS_DIR: the seed-* files in SEEDS_DIR are exactly those
# that WRITE_SEEDS writes from the fixtures table.
set -euo pipefail
fresh=$(mktemp -d)
trap 'rm -rf "$fresh"' EXIT
"$1" "$fresh"
listing() { (cd "$1" && find . -name 'seed-*' -type f | sort); }
diff <(listing "$fresh") <(listing "$2")
while read -r seed; do
  cmp "$fresh/$seed" "$2/$seed"
done < <(listing "$fresh")
