#!/usr/bin/env bash
# Clock-synchronised playback at 30 and 29.97 fps, frame lengths that are no
# whole number of milliseconds: a player that has looped three times against
# one started fresh, over three more loops of a 3-second clip. Needs a build
# configured with -DVITRINE_BUILD_BENCH=ON (VITRINE_BUILD_DIR, else build/).
#   bench/sync/run.sh [--uncompensated]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${VITRINE_BUILD_DIR:-$root/build}"
cmake --build "$build_dir" --target vitrine_sync_bench >/dev/null
for rate in 30 29.97; do
  "$build_dir/bench/vitrine_sync_bench" --rate "$rate" --clip-seconds 3 --after-loops 3 --seconds 10 "$@"
  echo
done
