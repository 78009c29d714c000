#!/usr/bin/env bash
# A soak of the station: many insertions of loop cards under
# "strovane fuse --watch --record" with real udev, one after another and in
# groups, the same card put back, and cards pulled while their run is under
# way. The watch runs under a low limit of open files (LIMIT, default 64),
# so that a station that kept anything of its finished cards would run out
# long before the end.
#
# Each step attaches its cards and waits for each card's run to end; every
# attach must give exactly one run ("L: inserted: DEVICE") while the step
# lasts, and no run may start between steps, once the step's runs are over
# (such a run counts as a duplicate too). The runs are counted by the watch's log
# lines of each step alone, so that a run of an earlier card on the same
# device never counts for a later one. Prints the insertions, runs,
# duplicates, misses, the record's lines, and the watch's open files and
# resident memory after the first steps and at the end. As root with
# losetup; starts systemd-udevd when none answers, and stops it again. Not
# part of the test suite.
#
#   bash bench/soak.sh [STEPS]      (default 200 steps, 250 insertions: 5 in
#                                    every 4 steps, 1 of them pulled)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
needs_root_and_losetup soak.sh "its loop device cards"
steps=${1:-200}
limit=${LIMIT:-64}
build_target strovane

out=$(mktemp -d /tmp/strovane-soak.XXXXXX)
watch_pid= udevd_pid=
attached=()
finish() {
  local loop
  for loop in "${attached[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  [[ -n $watch_pid ]] && kill -INT "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null || true
  [[ -n $udevd_pid ]] && kill "$udevd_pid" && wait "$udevd_pid" 2>/dev/null || true
  rm -rf "$out"
}
trap finish EXIT

for card in 1 2 3; do truncate -s 16M "$out/card$card.img"; done
head -c 1048576 /dev/urandom >"$out/rootfs.img"
start_udevd "$out/udevd.log"

(ulimit -n "$limit" && exec build/strovane fuse --watch --watch-only "$out/card" --rootfs "$out/rootfs.img" \
  --start-sector 2048 --record "$out/record.jsonl") >"$out/watch.log" 2>&1 &
watch_pid=$!
for _ in $(seq 100); do grep -q "watching for cards" "$out/watch.log" && break; sleep 0.1; done

# The watch's whole lines so far; the log's lines after line $1 up to line
# $2 that match $3.
log_lines() { wc -l <"$out/watch.log"; }
lines_between() {
  if (($2 <= $1)); then echo 0; return; fi
  sed -n "$(($1 + 1)),$2p" "$out/watch.log" | grep -cE "$3" || true
}
runs_of() { lines_between "$1" "$(log_lines)" ": inserted: $2\$"; }
# One line ends each run, done or failed.
ends() { grep -cE "^[D-Z]: (may be removed|not ejected)" "$out/watch.log" || true; }
resources() {
  echo "$(ls "/proc/$watch_pid/fd" | wc -l) open files, $(awk '/VmRSS/ { print $2 " kB" }' "/proc/$watch_pid/status") resident"
}

insertions=0 runs=0 duplicates=0 strays=0 misses=0 pulled=0 early=""
counted=0  # the log's lines counted so far
# Waits until `ends` reaches $1, at most 60 s.
wait_ends() {
  for _ in $(seq 600); do (($(ends) >= $1)) && return 0; sleep 0.1; done
  return 1
}
for step in $(seq "$steps"); do
  case $((step % 4)) in
    0) cards=(1 2) ;;   # a pair at once
    1) cards=(1) ;;
    2) cards=(1) ;;     # the same card put back
    3) cards=(3) ;;     # pulled while under way
  esac
  # Runs begun since the last step was counted, once its runs were over.
  start=$(log_lines)
  strays=$((strays + $(lines_between "$counted" "$start" ": inserted: ")))
  before_ends=$(ends)
  loops=()
  for card in "${cards[@]}"; do
    loop=$(losetup -f --show "$out/card$card.img")
    attached+=("$loop")
    loops+=("$loop")
    insertions=$((insertions + 1))
  done
  if ((step % 4 == 3)); then
    # Pulled once its run has begun.
    for _ in $(seq 200); do (($(runs_of "$start" "${loops[0]}") > 0)) && break; sleep 0.02; done
    losetup -d "${loops[0]}"
    pulled=$((pulled + 1))
  fi
  wait_ends $((before_ends + ${#cards[@]})) || true
  counted=$(log_lines)
  for loop in "${loops[@]}"; do
    got=$(lines_between "$start" "$counted" ": inserted: $loop\$")
    runs=$((runs + got))
    ((got > 1)) && duplicates=$((duplicates + got - 1)) && echo "step $step: $loop ran $got times"
    ((got == 0)) && misses=$((misses + 1)) && echo "step $step: $loop did not run (log lines $start-$counted)"
    losetup -d "$loop" 2>/dev/null || true
  done
  attached=()
  ((step == 8)) && sleep 1.5 && early=$(resources)
done
sleep 1.5  # the watch releases the last runs as it wakes
late=$(resources)
strays=$((strays + $(lines_between "$counted" "$(log_lines)" ": inserted: ")))
duplicates=$((duplicates + strays))
echo "steps: $steps, insertions: $insertions (of them pulled while under way: $pulled)"
echo "runs: $runs, duplicates: $duplicates (of them begun between steps: $strays), misses: $misses"
echo "record: $(grep -c '"result":"started"' "$out/record.jsonl") started lines, $(grep -c '"end"' "$out/record.jsonl") result lines"
echo "watch, after 8 steps: $early"
echo "watch, at the end:    $late (open files limited to $limit)"
kill -INT "$watch_pid"
wait "$watch_pid" || true
watch_pid=
tail -1 "$out/watch.log"
# The watch's log outlives the soak when something went wrong.
if ((duplicates + misses > 0)); then
  kept=$(mktemp /tmp/strovane-soak-watch.XXXXXX.log)
  cp "$out/watch.log" "$kept"
  echo "the watch's log is kept in $kept"
fi
