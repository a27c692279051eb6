#!/usr/bin/env bash
# Cold start to first frame: starts build/Vitrine/vitrine on a fresh data root
# (the demo clip made once beforehand, so the clip is local) and reports the
# time until the log says the attract loop plays, over a few runs. Headless
# unless DISPLAY is set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
binary="${VITRINE_BUILD_DIR:-$root/build}/Vitrine/vitrine"
runs="${1:-5}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export VITRINE_HOME="$home" VITRINE_LOG_STDERR=1

measure() {
  local start end pid
  start=$(date +%s.%N)
  "$binary" 2>"$home/log" &
  pid=$!
  until grep -q "Playing the attract loop" "$home/log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "vitrine ended early" >&2; cat "$home/log" >&2; exit 1; }
    sleep 0.01
  done
  end=$(date +%s.%N)
  kill -TERM "$pid"
  wait "$pid"
  echo "$end - $start" | bc -l
}

measure >/dev/null  # makes the demo clip
for ((i = 1; i <= runs; i++)); do
  printf "run %d: %.3f s\n" "$i" "$(measure)"
done
