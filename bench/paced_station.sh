#!/usr/bin/env bash
# Three cards at once from each form of the image, against one card from the
# plain image, on cards paced like UHS-I SD cards (bench/paced_card_fs.py:
# 40 MB/s writing, 90 MB/s reading, one transfer at a time, no burst
# credit), each a loop device with direct I/O over its own FUSE card.
#
# The root file system is ROOTFS_MIB (default 256) of the machine's own
# libraries, which compress about as a file system does; the bootloader and
# kernel are small. Each pair (PAIRS, default 3) fuses one card alone from
# the plain images, then the three cards at once ("--card L --card M --card
# N") from the plain images and from their .gz, .bz2, .xz and .zst forms.
# Prints each time and, for each form, the median of the pair-by-pair
# ratios three cards / one plain card (the station's goal: at most 1.05, and
# 1.03 for plain). Not part of the test suite.
#
#   bash bench/paced_station.sh [PAIRS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
needs_root_and_losetup paced_station.sh "the paced cards' loop devices"
pairs=${1:-3}
rootfs_mib=${ROOTFS_MIB:-256}
build_target strovane
tool=$PWD/build/strovane

work=$(mktemp -d /tmp/strovane-paced-station.XXXXXX)
fuse_pids=() loops=()
cleanup() {
  local loop pid
  for loop in "${loops[@]}"; do losetup -d "$loop" 2>/dev/null || true; done
  for n in 1 2 3; do umount "$work/card$n" 2>/dev/null || true; done
  for pid in "${fuse_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

echo "making the images (${rootfs_mib} MiB root file system and its compressed forms)"
# The reading side stops early by design (head), so its pipe's end is no error.
(find /usr/lib /usr/share -type f -size +16k 2>/dev/null | xargs cat 2>/dev/null || true) |
  head -c $((rootfs_mib * 1048576)) >"$work/rootfs.img" || true
[[ $(stat -c %s "$work/rootfs.img") -eq $((rootfs_mib * 1048576)) ]] ||
  { echo "paced_station.sh: the machine's files make less than ${rootfs_mib} MiB" >&2; exit 1; }
head -c 300000 /dev/urandom >"$work/u-boot.bin"
head -c 3000000 /dev/urandom >"$work/zImage"
gzip -6 -k -c "$work/rootfs.img" >"$work/rootfs.img.gz"
bzip2 -9 -k -c "$work/rootfs.img" >"$work/rootfs.img.bz2"
xz -6 -T2 -k -c "$work/rootfs.img" >"$work/rootfs.img.xz"
zstd -q -19 -T2 -c "$work/rootfs.img" >"$work/rootfs.img.zst"

letters=()
for n in 1 2 3; do
  start_paced_card "$work/card$n" $(((rootfs_mib + 64) * 1048576))
  fuse_pids+=("$paced_pid")
  loops+=("$paced_loop")
  letters+=("$(letter_of "$paced_loop")")
done

# Seconds one fuse takes; $1: the rootfs file; the rest: the cards' letters.
fuse_time() {
  local rootfs=$1 start card
  shift
  local cards=()
  for card in "$@"; do cards+=(--card "$card"); done
  start=$(now)
  "$tool" fuse "${cards[@]}" --bootloader "$work/u-boot.bin" --kernel "$work/zImage" --rootfs "$rootfs" \
    --start-sector 2048 >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; exit 1; }
  echo "$(now) - $start" | bc
}

forms=(plain gz bz2 xz zst)
declare -A ratios
for pair in $(seq "$pairs"); do
  one=$(fuse_time "$work/rootfs.img" "${letters[0]}")
  line="pair $pair: one plain card $(printf %.2f "$one") s;"
  for form in "${forms[@]}"; do
    file=$work/rootfs.img
    [[ $form != plain ]] && file=$file.$form
    three=$(fuse_time "$file" "${letters[@]}")
    ratios[$form]+="$(echo "$three / $one" | bc -l) "
    line+=" three $form $(printf %.2f "$three") s;"
  done
  echo "$line"
done
for form in "${forms[@]}"; do
  printf '%-5s three cards / one plain card: median %.3f\n' "$form" \
    "$(printf '%s\n' ${ratios[$form]} | median)"
done
