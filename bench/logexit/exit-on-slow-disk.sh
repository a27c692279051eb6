#!/usr/bin/env bash
# The time a normal exit takes while the log writer is busy on a slow disk,
# for two builds of vitrine_log_exit_bench (for example the landed code and
# this one), in interleaved rounds. Each round copies a sound log of ENTRIES
# entries (default 60000), reads it at READ_US microseconds a read (default
# 3000), logs 100 entries and exits 50 ms after the start. Prints, per run,
# the seconds from start to end, and how many of the 100 are in the log and
# on standard error.
#   bench/logexit/exit-on-slow-disk.sh <preload module> <before bench> <after bench> [rounds]
set -euo pipefail
preload="$1"
before="$2"
after="$3"
rounds="${4:-5}"
entries="${ENTRIES:-60000}"
read_us="${READ_US:-3000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export VITRINE_HOME="$work/home"
mkdir -p "$VITRINE_HOME"
"$after" make "$work/template.sqlite" "$entries"

run() {
  local side="$1" bench="$2"
  rm -f "$work"/run.sqlite*
  cp "$work/template.sqlite" "$work/run.sqlite"
  local start end
  start="$(date +%s.%N)"
  LD_PRELOAD="$preload" VITRINE_SLOW_SQLITE_READ_US="$read_us" VITRINE_SLOW_SQLITE_MATCH="$work/run.sqlite" \
    "$bench" exit "$work/run.sqlite" 100 50 2>"$work/stderr" || true
  end="$(date +%s.%N)"
  local stored shown
  stored="$(sqlite3 "$work/run.sqlite" "SELECT count(*) FROM entries WHERE module = 'com.example.exit'" 2>/dev/null || echo '?')"
  shown="$(grep -c '\] com\.example\.exit: before exit' "$work/stderr" || true)"
  printf '%-6s %7.3f s  stored %3s  on standard error %3s  %s\n' "$side" "$(echo "$end - $start" | bc)" \
    "$stored" "$shown" "$(head -c 160 "$work/stderr" | head -1)"
}

for ((round = 1; round <= rounds; round++)); do
  run before "$before"
  run after "$after"
done
