#!/usr/bin/env bash
# Draws the README's pictures of the main dialog with the picture tests, after
# they have checked that every text fits: docs/dialog.png from the Linux
# program's test (offscreen), docs/dialog-windows.png from the Windows
# program's test under wine, shown by wine's X11 driver on a virtual X screen
# in a wine prefix of its own, and docs/dialog-windows-144.png and
# docs/dialog-windows-192.png the same at 150 % and 200 % display scaling.
# Run from the clone's top folder after scripts/build.sh and
# scripts/build-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$(pwd)

QT_QPA_PLATFORM=offscreen STROVANE_DIALOG_PICTURE="$top/docs/dialog.png" \
  build/tests/ui/ui_dialog_picture_test --gtest_brief=1

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  if [[ -n $xvfb_pid ]]; then
    WINEPREFIX=$work/prefix timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 2048x1536x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [[ -s $work/display ]] && break; sleep 0.1; done
export DISPLAY=:$(head -n 1 "$work/display")
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
timeout 300 wineboot --init </dev/null >/dev/null 2>&1
for dpi in 96 144 192; do
  # Wine reads the DPI as its server starts.
  for key in 'HKCU\Control Panel\Desktop' 'HKCC\Software\Fonts'; do
    timeout 60 wine reg add "$key" /v LogPixels /t REG_DWORD /d $dpi /f </dev/null >/dev/null 2>&1
  done
  timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
  name=dialog-windows$([[ $dpi -eq 96 ]] || echo "-$dpi").png
  STROVANE_EXPECTED_DPI=$dpi STROVANE_DIALOG_PICTURE="Z:${top//\//\\}\\docs\\$name" \
    timeout 120 wine build-win/tests/win32/win_system_test.exe --gtest_filter='DialogPicture.*' --gtest_brief=1 </dev/null
done
