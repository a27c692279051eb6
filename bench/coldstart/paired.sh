#!/usr/bin/env bash
# Cold start against its floor, like for like, interleaved in one run. Each
# round starts
#   headless: gst-launch-1.0 playbin on the demo clip with the program's
#             headless sinks until the pipeline plays (its "New clock"
#             line), and build/Vitrine/vitrine without a display until its
#             log says "Playing the attract loop";
#   display:  the same two on one Xvfb (when installed), the floor with
#             gtksink, the display sink the program uses there;
#   loading:  `vitrine --help` against `gst-launch-1.0 --version` (the cost
#             of loading the programs alone).
# Every start of the program gets a fresh data root (a new VITRINE_HOME
# holding only the demo clip, made once beforehand), and the side that goes
# first alternates round by round. Prints the medians and each ratio to its
# own floor, with the load average before and after. With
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
export VITRINE_LOG_STDERR=1
# Headless unless a start sets DISPLAY itself; every program is started
# directly (a wrapper such as env would add its own start).
unset VITRINE_VIDEO_SINK VITRINE_AUDIO_SINK DISPLAY WAYLAND_DISPLAY VITRINE_HOME

# shellcheck source=bench/coldstart/fresh-home.sh
source "$root/bench/coldstart/fresh-home.sh"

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

# The demo clip, made once by a first start.
home="$(mktemp -d "$work/home.XXXXXX")"
VITRINE_HOME="$home" "$binary" >/dev/null 2>&1 &
first=$!
for _ in $(seq 600); do [[ -s "$home/$content/vitrine-demo.webm" ]] && break; sleep 0.05; done
sleep 0.5
kill -TERM "$first" 2>/dev/null || true
wait "$first" 2>/dev/null || true
[[ -s "$home/$content/vitrine-demo.webm" ]] || { echo "vitrine made no demo clip" >&2; exit 1; }
cp "$home/$content/vitrine-demo.webm" "$work/clip.webm"
rm -rf "$home"
uri="file://$work/clip.webm"

display=""
if command -v Xvfb >/dev/null; then
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$work/display" 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 100); do [[ -s "$work/display" ]] && break; sleep 0.05; done
  [[ -s "$work/display" ]] && display=":$(tr -d '\n' <"$work/display")"
fi

# The program's headless sinks (orbis::media::Player without a display).
headless_sink="fakesink sync=true qos=true max-lateness=20000000"

# One start of a side; its time goes to the file named after the side and the start.
start_floor() {
  case "$1" in
    headless) elapsed "New clock" gst-launch-1.0 playbin "uri=$uri" "video-sink=$headless_sink" \
                "audio-sink=$headless_sink" >>"$work/floor.headless" ;;
    display) DISPLAY="$display" elapsed "New clock" gst-launch-1.0 playbin "uri=$uri" video-sink=gtksink \
               >>"$work/floor.display" ;;
    loading) runtime gst-launch-1.0 --version >>"$work/floor.loading" ;;
  esac
}
# start_program <binary> <name> <start>
start_program() {
  local program="$1" name="$2" home
  home="$(fresh_home)"
  case "$3" in
    headless) VITRINE_HOME="$home" elapsed "Playing the attract loop" "$program" >>"$work/$name.headless" ;;
    display) DISPLAY="$display" VITRINE_HOME="$home" elapsed "Playing the attract loop" "$program" \
               >>"$work/$name.display" ;;
    loading) VITRINE_HOME="$home" runtime "$program" --help >>"$work/$name.loading" ;;
  esac
  rm -rf "$home"
}

sides=(floor build)
if [[ -n "$baseline" ]]; then sides+=(baseline); fi
run_side() {
  case "$1" in
    floor) start_floor "$2" ;;
    build) start_program "$binary" build "$2" ;;
    baseline) start_program "$baseline" baseline "$2" ;;
  esac
}

starts=(headless loading)
if [[ -n "$display" ]]; then starts=(headless display loading); fi
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for ((round = 0; round < rounds; round++)); do
  for start in "${starts[@]}"; do
    # The side that goes first turns round by round.
    for ((k = 0; k < ${#sides[@]}; k++)); do
      run_side "${sides[(k + round) % ${#sides[@]}]}" "$start"
    done
  done
done
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

ratio() { echo "$1 / $2" | bc -l; }
floor_headless="$(median <"$work/floor.headless")"
floor_loading="$(median <"$work/floor.loading")"
printf "rounds: %d, load average before: %s, after: %s\n" "$rounds" "$load_before" "$load_after"
printf "floor headless (gst-launch-1.0 playbin, fake sinks, to PLAYING): %.3f s\n" "$floor_headless"
if [[ -n "$display" ]]; then
  floor_display="$(median <"$work/floor.display")"
  printf "floor on a display (gst-launch-1.0 playbin, gtksink, same Xvfb): %.3f s\n" "$floor_display"
fi
printf "floor loading (gst-launch-1.0 --version): %.3f s\n" "$floor_loading"
report() {
  local name="$1" label="$2" headless loading shown
  headless="$(median <"$work/$name.headless")"
  loading="$(median <"$work/$name.loading")"
  printf "%s\n  headless cold start to playing: %.3f s  %.2fx its floor\n" "$label" "$headless" \
    "$(ratio "$headless" "$floor_headless")"
  if [[ -n "$display" ]]; then
    shown="$(median <"$work/$name.display")"
    printf "  on a display (Xvfb):           %.3f s  %.2fx its floor\n" "$shown" "$(ratio "$shown" "$floor_display")"
  else
    echo "  on a display: no Xvfb"
  fi
  printf "  --help:                         %.3f s  %.2fx --version\n" "$loading" "$(ratio "$loading" "$floor_loading")"
}
report build "$binary"
if [[ -n "$baseline" ]]; then report baseline "$baseline (baseline)"; fi
