#!/usr/bin/env bash
# Starts a screen for the dialog, then, on a session bus of its own, the
# AT-SPI test; stops what it started by process id.
# Usage: run_atspi_test.sh [--openbox | --wayland] PROGRAM TEST.py [ARGS...]
#   (none)     a virtual X screen on a free display (Xvfb);
#   --openbox  the same with a real window manager, which places, frames and
#              activates the windows as a desktop does;
#   --wayland  a Wayland compositor without a screen (weston's headless back
#              end) on a socket of its own, and Qt's Wayland platform.
set -uo pipefail
screen=xvfb
case ${1-} in
  --openbox) screen=openbox; shift ;;
  --wayland) screen=wayland; shift ;;
esac
program=$1
script=$2
shift 2

work=$(mktemp -d)
chmod 700 "$work"
pids=()
cleanup() {
  local i
  # Last started, first stopped; each in a process group of its own, so
  # that weston's helper programs go with it.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill -- "-${pids[i]}" 2>/dev/null && wait "${pids[i]}" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT
skip() { echo "SKIP: $*"; exit 77; }
needs() { command -v "$1" >/dev/null || skip "$1 is not installed, $2"; }

start_x_screen() {
  needs Xvfb "no X screen for the dialog"
  # -displayfd: the server picks a display nobody uses and reports it, so
  # tests running side by side never meet on one screen. -noreset: without
  # it the server resets whenever its last client leaves (the readiness
  # probe, the accessibility bus's launcher), and a client connecting
  # meanwhile is refused.
  exec 3>"$work/display"
  setsid Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp >"$work/screen.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 100); do
    [[ -s $work/display ]] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  [[ -s $work/display ]] || skip "Xvfb could not start: $(tail -n 1 "$work/screen.log")"
  export DISPLAY=:$(head -n 1 "$work/display")
  # The display number is reported before every listening socket may be
  # ready; the dialog starts only once an X client gets an answer.
  for _ in $(seq 50); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && return
    sleep 0.1
  done
  skip "Xvfb on $DISPLAY does not answer: $(tail -n 1 "$work/screen.log")"
}

start_window_manager() {
  needs openbox "no window manager"
  setsid openbox >"$work/wm.log" 2>&1 &
  pids+=($!)
  # Ready once it has taken the screen's root window.
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return
    sleep 0.1
  done
}

start_wayland_compositor() {
  needs weston "no Wayland compositor"
  export XDG_RUNTIME_DIR=$work
  local socket=strovane-test
  setsid weston --backend=headless-backend.so --socket="$socket" --idle-time=0 >"$work/screen.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [[ -S $work/$socket ]] && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  [[ -S $work/$socket ]] || skip "weston could not start: $(tail -n 1 "$work/screen.log")"
  export WAYLAND_DISPLAY=$socket QT_QPA_PLATFORM=wayland
  unset DISPLAY
}

case $screen in
  xvfb) start_x_screen ;;
  openbox) start_x_screen; start_window_manager ;;
  wayland) start_wayland_compositor ;;
esac
export TMPDIR=$work
status=0
dbus-run-session -- /usr/bin/python3 "$script" "$program" "$@" || status=$?
if ((status != 0)); then
  echo "The screen's server said:"
  cat "$work/screen.log"
fi
exit "$status"
