#!/usr/bin/env bash
# Time to the first frame of a restart after a kill, on a data root whose log
# of 250,000 entries is damaged in its middle, against the same on a sound
# log, interleaved (the side that goes first turns round by round). Each
# start gets a fresh data root holding the demo clip and a copy of the log. A
# first start (whose check at start finds the damage) is killed with SIGKILL
# one second in; the restart is then timed until its log says the attract
# loop plays. With VITRINE_BASELINE_BUILD_DIR set, each round runs that
# build's program the same ways too (an earlier build, same run).
#   bench/coldstart/damaged-log.sh [rounds]   (default 9)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
binary="${VITRINE_BUILD_DIR:-$root/build}/Vitrine/vitrine"
baseline="${VITRINE_BASELINE_BUILD_DIR:+$VITRINE_BASELINE_BUILD_DIR/Vitrine/vitrine}"
rounds="${1:-9}"
for tool in sqlite3 bc "$binary" ${baseline:+"$baseline"}; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VITRINE_LOG_STDERR=1
unset VITRINE_VIDEO_SINK VITRINE_AUDIO_SINK DISPLAY WAYLAND_DISPLAY VITRINE_HOME

# shellcheck source=bench/coldstart/fresh-home.sh
source "$root/bench/coldstart/fresh-home.sh"
logs="Library/Logs"

# Starts $1 on the data root $2; answers once its log says the attract loop
# plays, with the seconds that took on stdout, and leaves it running ($pid).
start() {
  local program="$1" home="$2" begin end
  : >"$work/log"
  begin=$(date +%s.%N)
  VITRINE_HOME="$home" "$program" 2>"$work/log" &
  pid=$!
  until grep -q "Playing the attract loop" "$work/log" 2>/dev/null; do
    kill -0 "$pid" 2>/dev/null || { echo "vitrine ended early" >&2; cat "$work/log" >&2; exit 1; }
    sleep 0.005
  done
  end=$(date +%s.%N)
  echo "$end - $begin" | bc -l
}

# The seconds to the first frame of a restart after a kill one second into a
# start, on a fresh data root holding the log $2, with the program $1.
restart() {
  local program="$1" home
  home="$(fresh_home)"
  mkdir -p "$home/$logs"
  cp "$2" "$home/$logs/logs.sqlite"
  VITRINE_HOME="$home" "$program" 2>/dev/null &
  pid=$!
  sleep 1
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  start "$program" "$home"
  kill -TERM "$pid"
  wait "$pid" || true
  rm -rf "$home"
}

# The demo clip and the log's schema, from a first start on a data root of its own.
home="$(mktemp -d "$work/home.XXXXXX")"
start "$binary" "$home" >/dev/null
kill -TERM "$pid"
wait "$pid" || true
cp "$home/$content/vitrine-demo.webm" "$work/clip.webm"
cp "$home/$logs/logs.sqlite" "$work/sound.sqlite"
rm -rf "$home"
sqlite3 "$work/sound.sqlite" "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 250000)
  INSERT INTO entries (identifier, date, level, module, text, user_info, file, function, line, thread)
  SELECT 'entry-' || x, 0, 'info', 'com.example.bench', 'entry ' || x, '{\"n\":' || x || '}', 'Bench.cpp', 'f', 1,
  'main' FROM n; PRAGMA wal_checkpoint(TRUNCATE);" >/dev/null
cp "$work/sound.sqlite" "$work/damaged.sqlite"
pages=$(($(stat -c %s "$work/damaged.sqlite") / 4096))
head -c $((16 * 4096)) /dev/zero | tr '\0' '\377' |
  dd of="$work/damaged.sqlite" bs=4096 seek=$((pages / 2)) conv=notrunc status=none
echo "a log of $(sqlite3 "$work/sound.sqlite" "SELECT count(*) FROM entries") entries," \
  "$(($(stat -c %s "$work/sound.sqlite") / 1000000)) MB; load average $(cut -d' ' -f1-3 /proc/loadavg)"

sides=("sound:$binary" "damaged:$binary")
if [[ -n "$baseline" ]]; then sides+=("baseline sound:$baseline" "baseline damaged:$baseline"); fi
declare -A times
for ((round = 0; round < rounds; round++)); do
  for ((k = 0; k < ${#sides[@]}; k++)); do
    side="${sides[$(((k + round) % ${#sides[@]}))]}"
    name="${side%%:*}"
    log="$work/${name##* }.sqlite"
    times[$name]+="$(restart "${side#*:}" "$log") "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
echo "time to the first frame of a restart after a kill, $rounds rounds (median seconds):"
for side in "${sides[@]}"; do
  name="${side%%:*}"
  printf "  %-18s %.3f\n" "$name" "$(echo "${times[$name]}" | median)"
done
# The median of the rounds' ratios of side $1 to side $2.
ratio() {
  paste <(echo "${times[$1]}" | tr ' ' '\n' | grep -v '^$') <(echo "${times[$2]}" | tr ' ' '\n' | grep -v '^$') |
    awk '{print $1 / $2}' | median
}
printf "  damaged / sound: %.2fx\n" "$(ratio damaged sound)"
if [[ -n "$baseline" ]]; then
  printf "  baseline damaged / baseline sound: %.2fx\n" "$(ratio "baseline damaged" "baseline sound")"
  printf "  damaged / baseline damaged: %.2fx\n" "$(ratio damaged "baseline damaged")"
fi
echo "load average $(cut -d' ' -f1-3 /proc/loadavg)"
