#!/usr/bin/env bash
# Starts a virtual X screen on a free display, then, on a session bus of its
# own, the accessibility bus and the AT-SPI test; stops what it started by
# process id. Usage: run_atspi_test.sh [--openbox] PROGRAM TEST.py [ARGS...]
# --openbox: a real window manager on the screen, which places, frames and
# activates the windows as a desktop does.
set -uo pipefail
window_manager=
if [[ ${1-} == --openbox ]]; then
  window_manager=openbox
  shift
fi
program=$1
script=$2
shift 2

if ! command -v Xvfb >/dev/null; then
  echo "SKIP: Xvfb is not installed, no X screen for the dialog"
  exit 77
fi
work=$(mktemp -d)
xvfb_pid=
wm_pid=
cleanup() {
  [[ -n $wm_pid ]] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a display nobody uses and reports it, so
# tests running side by side never meet on one screen. -noreset: without it
# the server resets whenever its last client leaves (the readiness probe, the
# accessibility bus's launcher), and a client connecting meanwhile is refused.
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
  [[ -s $work/display ]] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ ! -s $work/display ]]; then
  echo "SKIP: Xvfb could not start: $(tail -n 1 "$work/xvfb.log")"
  exit 77
fi
export DISPLAY=:$(head -n 1 "$work/display")
# The display number is reported before every listening socket may be ready;
# the dialog starts only once an X client gets an answer.
for _ in $(seq 50); do
  xdotool getdisplaygeometry >/dev/null 2>&1 && break
  sleep 0.1
done
if ! xdotool getdisplaygeometry >/dev/null 2>&1; then
  echo "SKIP: Xvfb on $DISPLAY does not answer: $(tail -n 1 "$work/xvfb.log")"
  exit 77
fi
if [[ -n $window_manager ]]; then
  if ! command -v "$window_manager" >/dev/null; then
    echo "SKIP: $window_manager is not installed"
    exit 77
  fi
  "$window_manager" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  # Ready once it has taken the screen's root window.
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
    sleep 0.1
  done
fi
export TMPDIR=$work
status=0
dbus-run-session -- /usr/bin/python3 "$script" "$program" "$@" || status=$?
if ((status != 0)); then
  echo "Xvfb on $DISPLAY said:"
  cat "$work/xvfb.log"
fi
exit "$status"
