#!/usr/bin/env bash
# The dialog at 144 and 192 DPI (150 % and 200 % display scaling) under
# wine: in a wine prefix of the test's own, given each DPI in turn, the
# picture tests find every label and list item whole, the dialog laid out
# for that DPI and its icons whole.
set -euo pipefail
tests=$1
runner=$2
build_dir=$(cd "$(dirname "$tests")" && pwd)
while [[ ! -f $build_dir/CMakeCache.txt && $build_dir != / ]]; do
  build_dir=$(dirname "$build_dir")
done
export WINEPREFIX=$build_dir/wineprefix-dpi

"$runner" "$tests" --gtest_list_tests >/dev/null  # makes the prefix
for dpi in 144 192; do
  # Wine reads the DPI as its server starts.
  for key in 'HKCU\Control Panel\Desktop' 'HKCC\Software\Fonts'; do
    timeout 60 wine reg add "$key" /v LogPixels /t REG_DWORD /d $dpi /f </dev/null >/dev/null 2>&1
  done
  timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
  echo "at $dpi DPI"
  STROVANE_EXPECTED_DPI=$dpi "$runner" "$tests" --gtest_filter='DialogPicture.*' --gtest_brief=1
done
