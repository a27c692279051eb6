#!/usr/bin/env bash
# Cold start against its floor, interleaved in one run: each round starts
#   floor:    gst-launch-1.0 playbin on the same clip with fake sinks, until
#             the pipeline plays (its "New clock" line),
#   headless: build/Vitrine/vitrine without a display, until its log says
#             "Playing the attract loop",
#   display:  the same on an Xvfb of its own (reported beside, when Xvfb is
#             installed),
# and, once per round, `vitrine --help` against `gst-launch-1.0 --version`
# (the cost of loading the programs alone). Prints the medians and the ratios
# to the floor, with the load average before and after. With
# VITRINE_BASELINE_BUILD_DIR set, each round starts that build's program the
# same ways too (an earlier build to compare with, same run).
#   bench/coldstart/paired.sh [rounds]   (default 21)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
binary="${VITRINE_BUILD_DIR:-$root/build}/Vitrine/vitrine"
rounds="${1:-21}"
baseline="${VITRINE_BASELINE_BUILD_DIR:+$VITRINE_BASELINE_BUILD_DIR/Vitrine/vitrine}"
for tool in gst-launch-1.0 "$binary" ${baseline:+"$baseline"}; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/setup, scripts/build)" >&2; exit 1; }
done

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export VITRINE_HOME="$work/home" VITRINE_LOG_STDERR=1
# Headless unless a start sets DISPLAY itself; every program is started
# directly, as the floor is (a wrapper such as env would add its own start).
unset VITRINE_VIDEO_SINK DISPLAY WAYLAND_DISPLAY
mkdir -p "$VITRINE_HOME"

# Seconds from starting "$@" until a line of its output holds $pattern; the
# program is then ended with SIGTERM.
elapsed() {
  local pattern="$1" line start end=""
  shift
  start=$EPOCHREALTIME
  coproc started { exec "$@" 2>&1; }
  local pid=$started_PID out=${started[0]}
  while IFS= read -r line <&"$out"; do
    if [[ "$line" == *"$pattern"* ]]; then end=$EPOCHREALTIME; break; fi
  done
  kill -TERM "$pid" 2>/dev/null || true
  # The pipe is drained until the program ends, so it never blocks on a write.
  cat <&"$out" >/dev/null 2>&1 || true
  wait "$pid" 2>/dev/null || true
  [[ -n "$end" ]] || { echo "never saw \"$pattern\" from $*" >&2; return 1; }
  echo "$end - $start" | bc -l
}

# Seconds a program takes to run to its end.
runtime() {
  local start=$EPOCHREALTIME
  "$@" >/dev/null 2>&1
  echo "$EPOCHREALTIME - $start" | bc -l
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The first start makes the demo clip; all measure the same file.
"$binary" >/dev/null 2>&1 &
first=$!
clip="$VITRINE_HOME/Library/Application Support/ScreensaverContent/vitrine-demo.webm"
for _ in $(seq 600); do [[ -s "$clip" ]] && break; sleep 0.05; done
sleep 0.5
kill -TERM "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
[[ -s "$clip" ]] || { echo "vitrine made no demo clip" >&2; exit 1; }
uri="file://$(printf '%s' "$clip" | sed 's/ /%20/g')"

display=""
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  [[ -s "$work/display" ]] && display=":$(tr -d '\n' <"$work/display")"
fi

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
# One round of the program $1's starts, its times going to files named after $2.
starts() {
  local program="$1" name="$2"
  elapsed "Playing the attract loop" "$program" >>"$work/$name.headless"
  if [[ -n "$display" ]]; then
    DISPLAY="$display" elapsed "Playing the attract loop" "$program" >>"$work/$name.display"
  fi
  runtime "$program" --help >>"$work/$name.help"
}

for ((round = 1; round <= rounds; round++)); do
  elapsed "New clock" gst-launch-1.0 playbin "uri=$uri" video-sink=fakesink audio-sink=fakesink >>"$work/floor"
  runtime gst-launch-1.0 --version >>"$work/version"
  starts "$binary" build
  if [[ -n "$baseline" ]]; then starts "$baseline" baseline; fi
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

floor="$(median <"$work/floor")"
version="$(median <"$work/version")"
ratio() { echo "$1 / $2" | bc -l; }
printf "rounds: %d, load average before: %s, after: %s\n" "$rounds" "$load_before" "$load_after"
printf "floor (gst-launch-1.0 playbin to PLAYING): %.3f s; gst-launch-1.0 --version: %.3f s\n" "$floor" "$version"
report() {
  local name="$1" label="$2" headless help shown
  headless="$(median <"$work/$name.headless")"
  help="$(median <"$work/$name.help")"
  printf "%s\n  headless cold start to playing: %.3f s  %.2fx the floor\n" "$label" "$headless" "$(ratio "$headless" "$floor")"
  if [[ -n "$display" ]]; then
    shown="$(median <"$work/$name.display")"
    printf "  on a display (Xvfb):           %.3f s  %.2fx the floor\n" "$shown" "$(ratio "$shown" "$floor")"
  else
    echo "  on a display: no Xvfb"
  fi
  printf "  --help:                         %.3f s  %.2fx --version\n" "$help" "$(ratio "$help" "$version")"
}
report build "$binary"
if [[ -n "$baseline" ]]; then report baseline "$baseline (baseline)"; fi
