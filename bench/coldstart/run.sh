#!/usr/bin/env bash
# Cold start to first frame: starts build/Vitrine/vitrine, each time on a
# fresh data root holding only the demo clip (made once beforehand, so the
# clip is local), and reports the time until the log says the attract loop
# plays, over a few runs. Headless unless DISPLAY is set.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
binary="${VITRINE_BUILD_DIR:-$root/build}/Vitrine/vitrine"
runs="${1:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VITRINE_LOG_STDERR=1

# shellcheck source=bench/coldstart/fresh-home.sh
source "$root/bench/coldstart/fresh-home.sh"

# Seconds from the start on $1 until the log says the attract loop plays.
measure() {
  local home="$1" start end pid
  start=$(date +%s.%N)
  VITRINE_HOME="$home" "$binary" 2>"$work/log" &
  pid=$!
  until grep -q "Playing the attract loop" "$work/log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "vitrine ended early" >&2; cat "$work/log" >&2; exit 1; }
    sleep 0.01
  done
  end=$(date +%s.%N)
  kill -TERM "$pid"
  wait "$pid"
  echo "$end - $start" | bc -l
}

# The demo clip, made by a first start on a data root of its own.
home="$(mktemp -d "$work/home.XXXXXX")"
measure "$home" >/dev/null
[[ -s "$home/$content/vitrine-demo.webm" ]] || { echo "vitrine made no demo clip" >&2; exit 1; }
cp "$home/$content/vitrine-demo.webm" "$work/clip.webm"
rm -rf "$home"
for ((i = 1; i <= runs; i++)); do
  home="$(fresh_home)"
  printf "run %d: %.3f s\n" "$i" "$(measure "$home")"
  rm -rf "$home"
done
