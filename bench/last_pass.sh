#!/usr/bin/env bash
# What the run's last pass costs on a card paced like a UHS-I SD card.
#
# Before a run says "done" it reads BL1, BL2 and the kernel area again
# whole, and the first and last sector of every root file-system chunk, once
# everything is written and flushed. This fuses a 256 MiB root file system,
# a bootloader and a 3.5 MB kernel onto a paced FUSE card (bench/paced_card_fs.py,
# 40 MB/s writing, 90 MB/s reading, one transfer at a time, no burst
# credit) under a loop device with direct I/O, RUNS times (default 3). The
# card logs its transfers: the last pass is what it read after the run's
# flush. Each run gives the last pass's share of the whole run; the median
# is the figure. Not part of the test suite.
#
#   bash bench/last_pass.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
needs_root_and_losetup last_pass.sh "the paced card's loop device"
runs=${1:-3}
build_target strovane

work=$(mktemp -d /tmp/strovane-last-pass.XXXXXX)
fuse_pid="" loop=""
cleanup() {
  [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null || true
  [[ -n $fuse_pid ]] && { umount "$work/card" 2>/dev/null || true; kill "$fuse_pid" 2>/dev/null || true; wait "$fuse_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

head -c 300000 /dev/urandom >"$work/u-boot.bin"
head -c 3500000 /dev/urandom >"$work/zImage"
head -c $((256 * 1048576)) /dev/urandom >"$work/rootfs.img"
start_paced_card "$work/card" $((384 * 1048576)) "$work/transfers.log"
fuse_pid=$paced_pid loop=$paced_loop
letter=$(letter_of "$loop")

shares=()
for run in $(seq "$runs"); do
  start=$(now)
  build/strovane fuse --card "$letter" --bootloader "$work/u-boot.bin" --kernel "$work/zImage" \
    --rootfs "$work/rootfs.img" --start-sector 2048 >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; exit 1; }
  end=$(now)
  # The last flush of the run, then every read after it.
  share=$(awk -v start="$start" -v end="$end" '
    $2 >= start && $2 <= end { if ($1 == "flush") { flushed = $2; lastpass = 0; reads = 0 }
                               else if ($1 == "read" && flushed) { lastpass = $3 - flushed; reads++ } }
    END { if (!flushed) exit 1; printf "%.6f %d\n", lastpass / (end - start), reads }' "$work/transfers.log")
  printf 'run %d: %.1f s, last pass %.3f %% of it (%d reads after the flush)\n' "$run" \
    "$(echo "$end - $start" | bc)" "$(echo "${share% *} * 100" | bc -l)" "${share#* }"
  shares+=("${share% *}")
done
median=$(printf '%s\n' "${shares[@]}" | median)
printf 'last pass: median %.3f %% of a run (%d runs)\n' "$(echo "$median * 100" | bc -l)" "$runs"
