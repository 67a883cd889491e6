#!/usr/bin/env bash
# island_watcher.sh [BUILD_DIR] [SECONDS]
#
# Idle cost of the island: the CPU time (user + system, children included) that the whole
# orvvesk process tree (the program and its web processes) uses over SECONDS (default 300)
# of doing nothing, once with the island shown and once with the island switched off, each
# in its own throw-away X session (tests/e2e/run_under_x.sh) against the reference panel.
# The panel's pages are served without their test remote control, so nothing polls.
#
# Prints one line per case and the difference; the island case includes the full-screen
# watcher (asleep until the desktop changes, then a check on the main thread; once a minute
# regardless) and the island's own web view.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)

if [ "${1:-}" = "--measure" ]; then
  # Inner mode, inside the X session: --measure <on|off> <build dir> <seconds>
  island=$2 build=$3 seconds=$4
  work=$(mktemp -d "${TMPDIR:-/tmp}/orv-bench-island.XXXXXX")
  panel_pid="" app_pid=""
  # shellcheck disable=SC2317  # called through the trap
  cleanup() {
    [ -n "$app_pid" ] && kill -TERM -- "-$app_pid" 2>/dev/null && sleep 1
    [ -n "$app_pid" ] && kill -KILL -- "-$app_pid" 2>/dev/null
    [ -n "$panel_pid" ] && kill "$panel_pid" 2>/dev/null && wait "$panel_pid" 2>/dev/null
    rm -rf "$work"
  }
  trap cleanup EXIT

  # A copy of the panel's pages whose remote-control script does nothing.
  cp -r "$root/tools/panel/www" "$work/www"
  : >"$work/www/e2e/harness.js"
  "$build/tools/panel/orvvesk-panel" --host 127.0.0.1 --port 0 --port-file "$work/port" \
    --log "$work/requests.log" --www "$work/www" >"$work/panel.out" 2>&1 &
  panel_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  port=$(cat "$work/port")

  notch_off=$([ "$island" = on ] && echo false || echo true)
  config="$XDG_CONFIG_HOME/br.com.zazudozariz.vesk"
  mkdir -p "$config"
  printf '{"server_url": "http://127.0.0.1:%s/", "notch_off": %s}\n' "$port" "$notch_off" \
    >"$config/settings.json"

  setsid "$build/src/orvvesk" >"$work/app.out" 2>&1 </dev/null &
  app_pid=$!

  # Loaded: the main window's page, and the island's page when it is on.
  wanted='"/admin/"'
  [ "$island" = on ] && wanted='"/admin/ilha"'
  for _ in $(seq 1200); do
    grep -q "\"path\": *$wanted" "$work/requests.log" 2>/dev/null && break
    sleep 0.1
  done
  sleep 15  # start-up work settles

  # "<processes> <clock ticks>" of every live process in the program's session.
  tree_usage() {
    local count=0 total=0 stat rest
    for file in /proc/[0-9]*/stat; do
      stat=$(cat "$file" 2>/dev/null) || continue
      rest=${stat##*) }
      # shellcheck disable=SC2086
      set -- $rest
      # From the state field on: $4 session, $12 utime, $13 stime, $14 cutime, $15 cstime.
      if [ "$4" = "$app_pid" ]; then
        count=$((count + 1))
        total=$((total + ${12} + ${13} + ${14} + ${15}))
      fi
    done
    echo "$count $total"
  }
  # How often the program's main thread wakes up: every sleep it ends (in the main loop or
  # waiting for the X server's answer) is one voluntary context switch.
  wakeups() { awk '/^voluntary_ctxt_switches/ { print $2 }' "/proc/$app_pid/task/$app_pid/status"; }
  read -r processes before < <(tree_usage)
  woke_before=$(wakeups)
  sleep "$seconds"
  read -r _ after < <(tree_usage)
  woke_after=$(wakeups)
  kill -0 "$app_pid" 2>/dev/null || { echo "orvvesk ended early:" >&2; cat "$work/app.out" >&2; exit 1; }
  echo "RESULT $island $processes $((after - before)) $(getconf CLK_TCK) $((woke_after - woke_before))"
  exit 0
fi

build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-300}
for binary in "$build/src/orvvesk" "$build/tools/panel/orvvesk-panel"; do
  [ -x "$binary" ] || { echo "missing $binary (build orvvesk and orvvesk-panel first)" >&2; exit 2; }
done

echo "island watcher: CPU time of the orvvesk process tree over ${seconds} s idle"
declare -A cpu
for island in on off; do
  # The session's helpers (D-Bus, accessibility) also talk on standard output.
  read -r _ _ processes ticks hz woke < <("$root/tests/e2e/run_under_x.sh" "$0" --measure \
    "$island" "$build" "$seconds" 2>/dev/null | grep '^RESULT ')
  cpu[$island]=$(awk -v t="$ticks" -v hz="$hz" 'BEGIN { printf "%.2f", t / hz }')
  printf '  island %-3s  %2d processes  %7s s CPU  (%s%% of one core)  main thread %s wake-ups/s\n' \
    "$island" "$processes" "${cpu[$island]}" \
    "$(awk -v c="${cpu[$island]}" -v s="$seconds" 'BEGIN { printf "%.3f", 100 * c / s }')" \
    "$(awk -v w="$woke" -v s="$seconds" 'BEGIN { printf "%.1f", w / s }')"
done
awk -v on="${cpu[on]}" -v off="${cpu[off]}" -v s="$seconds" 'BEGIN {
  printf "  island shown costs %+.2f s CPU per %d s idle", on - off, s
  if (off > 0) printf " (ratio %.2f)", on / off
  printf "\n"
}'
