#!/usr/bin/env bash
# run_under_wayland.sh <compositor> <command...>
#
# Runs a command inside a throw-away Wayland session on a headless compositor, with a private
# D-Bus session bus and temporary HOME / XDG folders. <compositor> is one of:
#   sway          sway (wlroots): the layer shell, and XWayland (DISPLAY is set)
#   weston        weston's desktop shell: neither the layer shell nor XWayland
#   weston-xwayland  the same with XWayland (DISPLAY is set)
# WAYLAND_DISPLAY is an absolute path, so a program given another XDG_RUNTIME_DIR still finds
# the compositor. For sway, SWAYSOCK names its IPC socket (swaymsg).
#
# sway refuses to run as root: run as root, the script runs the session and the command as an
# unprivileged user of its own (created once, idempotently); what that user cannot read of the
# build and the checkout is copied for the run. Exits with the command's status.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 sway|weston|weston-xwayland <command...>" >&2
  exit 2
fi

USER_NAME=orvwayland
if [ "$(id -u)" -eq 0 ]; then
  # Parallel runs may race to create it (useradd then fails on the lock or the name).
  for _ in $(seq 50); do
    id -u "$USER_NAME" >/dev/null 2>&1 && break
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin \
      "$USER_NAME" 2>/dev/null && break
    sleep 0.1
  done
  # XWayland's sockets live here; made by root with the usual sticky mode if nobody made it.
  install -d -m 1777 /tmp/.X11-unix
  # A checkout the user cannot read (a clone under /root) is staged: the script, the
  # command's files, the programs, the Python path and the panel's pages are copied to a
  # folder of their own that others may read, removed when the run ends.
  readable() { setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --clear-groups test -r "$1"; }
  binaries=(ORV_APP_BIN ORV_APP_HOST_BIN ORV_PANEL_BIN)
  staged=1
  for file in "$0" "$@" ${PYTHONPATH:+${PYTHONPATH//:/ }}; do
    [ -e "$file" ] && ! readable "$file" && staged=0
  done
  for name in "${binaries[@]}"; do
    [ -n "${!name:-}" ] && ! readable "${!name}" && staged=0
  done
  if [ "$staged" = 0 ]; then
    stage=$(mktemp -d /tmp/orv-wl-stage.XXXXXX)
    chmod 755 "$stage"
    trap 'rm -rf "$stage"' EXIT
    cp "$0" "$stage/run_under_wayland.sh"
    args=()
    for arg in "$@"; do
      if [ -f "$arg" ] && ! readable "$arg"; then
        mkdir -p "$stage/args/${#args[@]}"
        cp "$arg" "$stage/args/${#args[@]}/"
        arg="$stage/args/${#args[@]}/$(basename "$arg")"
      fi
      args+=("$arg")
    done
    for name in "${binaries[@]}"; do
      if [ -n "${!name:-}" ]; then
        mkdir -p "$stage/$name"
        cp "${!name}" "$stage/$name/"
        export "$name=$stage/$name/$(basename "${!name}")"
      fi
    done
    python_path=()
    for folder in ${PYTHONPATH:+${PYTHONPATH//:/ }}; do
      mkdir -p "$stage/python/${#python_path[@]}"
      cp -r "$folder/." "$stage/python/${#python_path[@]}/"
      python_path+=("$stage/python/${#python_path[@]}")
    done
    PYTHONPATH=$(IFS=:; echo "${python_path[*]}")
    export PYTHONPATH
    cp -r "$(dirname "$0")/../../tools/panel/www" "$stage/www"
    export ORV_PANEL_WWW="$stage/www"
    chmod -R go+rX "$stage"
    # Not exec: the stage is removed when the run ends.
    setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --clear-groups \
      env -u XAUTHORITY HOME=/nonexistent PATH=/usr/local/bin:/usr/bin:/bin \
      "$stage/run_under_wayland.sh" "${args[@]}"
    exit $?
  fi
  exec setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --clear-groups \
    env -u XAUTHORITY HOME=/nonexistent PATH=/usr/local/bin:/usr/bin:/bin "$0" "$@"
fi

compositor=$1
shift
export ORV_COMPOSITOR="$compositor"
work=$(mktemp -d "${TMPDIR:-/tmp}/orv-wl.XXXXXX")
compositor_pid=""

cleanup() {
  [ -n "$compositor_pid" ] && kill "$compositor_pid" 2>/dev/null && wait "$compositor_pid" 2>/dev/null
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
export NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY DISPLAY SWAYSOCK

socket=wayland-orv
case "$compositor" in
  sway)
    cat >"$work/sway.config" <<CONFIG
xwayland enable
output HEADLESS-1 resolution 1920x1080
exec printenv DISPLAY > $work/display
CONFIG
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
      sway -c "$work/sway.config" >"$work/compositor.log" 2>&1 &
    ;;
  weston | weston-xwayland)
    printf '[core]\nidle-time=0\n[shell]\npanel-position=none\n' >"$work/weston.ini"
    extra=()
    [ "$compositor" = weston-xwayland ] && extra=(--xwayland)
    weston --config="$work/weston.ini" --backend=headless-backend.so --width=1920 \
      --height=1080 --socket="$socket" "${extra[@]}" >"$work/compositor.log" 2>&1 &
    [ "$compositor" = weston-xwayland ] && echo ":auto" >"$work/display"
    ;;
  *)
    echo "run_under_wayland: unknown compositor $compositor" >&2
    exit 2
    ;;
esac
compositor_pid=$!

# The compositor is ready once its socket exists (sway picks the name itself).
for _ in $(seq 200); do
  found=$(ls "$XDG_RUNTIME_DIR" 2>/dev/null | grep -E '^wayland-[^.]+$' | head -n1 || true)
  [ -n "$found" ] && break
  if ! kill -0 "$compositor_pid" 2>/dev/null; then
    echo "run_under_wayland: $compositor did not start" >&2
    cat "$work/compositor.log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ -z "$found" ]; then
  echo "run_under_wayland: $compositor made no socket" >&2
  cat "$work/compositor.log" >&2
  exit 1
fi
export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$found"
if [ "$compositor" = sway ]; then
  SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.*.sock)
  export SWAYSOCK
fi
if [ -e "$work/display" ] || [ "$compositor" = sway ]; then
  for _ in $(seq 200); do [ -s "$work/display" ] && break; sleep 0.05; done
  display=$(cat "$work/display")
  if [ "$display" = ":auto" ]; then
    # weston names its XWayland display in its log once the X sockets are up.
    for _ in $(seq 200); do
      display=$(grep -oE 'xserver listening on display :[0-9]+' "$work/compositor.log" |
        grep -oE ':[0-9]+' | head -n1 || true)
      [ -n "$display" ] && break
      sleep 0.05
    done
  fi
  export DISPLAY="$display"
fi

set +e
dbus-run-session -- "$@"
status=$?
set -e
exit "$status"
