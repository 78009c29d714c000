#!/usr/bin/env bash
# Sets up, builds and runs the whole test suite: the Linux program's tests,
# then the Windows program's, built by the cross compilers and run under wine
# (headless, each program bounded in time by scripts/wine-run.sh).
#
# The Windows side is built and tested beside the Linux side, its build at
# the lowest priority: the Linux build and tests keep the cores they need,
# and the cross build takes what they leave (the Linux tests wait on
# services, screens and cards more than they compute). Its output goes to
# build-win/test.log and is shown after the Linux tests'.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

mkdir -p build-win
windows_log=build-win/test.log
# A process group of its own (job control), so that leaving early stops the
# whole Windows side; not a session of its own, in which the scheduler would
# give it an equal share of the cores whatever its priority.
set -m
(
  nice -n 19 bash scripts/build-windows.sh
  cd build-win && ctest --output-on-failure --timeout 300 -j"$(nproc)" "$@"
) >"$windows_log" 2>&1 </dev/null &
windows=$!
set +m
trap 'kill -- -"$windows" 2>/dev/null || true' EXIT

linux_status=0
{ bash scripts/build.sh && (cd build && ctest --output-on-failure -j"$(nproc)" "$@"); } || linux_status=$?

echo "The Windows program's build and tests (build-win/test.log):"
tail -n +1 --pid="$windows" -f "$windows_log"
windows_status=0
wait "$windows" || windows_status=$?
trap - EXIT
((linux_status == 0 && windows_status == 0))
