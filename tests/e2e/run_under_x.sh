#!/usr/bin/env bash
# run_under_x.sh <command...>
#
# Runs a command inside a throw-away desktop session: a private Xvfb display (first free
# number), the openbox window manager (stacking, focus and keep-above need one), a private
# D-Bus session bus, and temporary HOME / XDG folders so nothing of the real user is read or
# written. Cleans everything up afterwards and exits with the command's status.
set -euo pipefail

if (($# == 0)); then
  echo "usage: $0 <command...>" >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/orv-x.XXXXXX")
xvfb_pid=""
wm_pid=""

cleanup() {
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

export HOME="$work/home"
export XDG_RUNTIME_DIR="$work/runtime"
export XDG_CONFIG_HOME="$HOME/.config"
export XDG_DATA_HOME="$HOME/.local/share"
export XDG_CACHE_HOME="$HOME/.cache"
export XDG_STATE_HOME="$HOME/.local/state"
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"
# No accessibility bus runs in the private session; without this GTK waits for one and warns.
export NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY XAUTHORITY

# -displayfd makes Xvfb pick the first free display number itself and tell it once it is
# listening, so parallel runs never race for the same number.
mkfifo "$work/display"
exec {display_fd}<>"$work/display"
Xvfb -displayfd "$display_fd" -screen 0 1920x1080x24 -nolisten tcp -noreset \
  >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
display_number=""
if ! read -r -t 10 -u "$display_fd" display_number || [ -z "$display_number" ]; then
  echo "run_under_x: Xvfb did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
exec {display_fd}<&-
export DISPLAY=":$display_number"

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
# Wait until the window manager has announced itself, so the first window is managed.
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then break; fi
  sleep 0.05
done

# A notification server installed on the machine (dunst) is not started on demand: a test that
# wants one starts it itself, and no other test gets pop-ups on its display.
mkdir -p "$XDG_RUNTIME_DIR/dbus-1/services"
printf '[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=/bin/false\n' \
  >"$XDG_RUNTIME_DIR/dbus-1/services/org.freedesktop.Notifications.service"

set +e
dbus-run-session -- "$@"
status=$?
set -e
exit "$status"
