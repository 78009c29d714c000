#!/usr/bin/env bash
# A fusing run from a compressed root file system against the same run from
# the uncompressed image, for each form: zstd, gzip, xz and bzip2, each made
# with its compressor's default level.
#
# The root file system is a real one in kind: an ext4 image filled with the
# machine's own /usr/share files (mke2fs -d), so that it compresses as root
# file systems do. The card is a loop device attached with direct I/O, as in
# fuse_throughput.sh; with --throttle it is slowed to an SD card's speed,
# 40 MB/s write and 90 MB/s read, through the blkio controller's throttle
# for the processes of a cgroup of its own (both sides run inside it). Runs
# from the plain image and from the compressed one alternate (plain, packed,
# plain, ...), so that a load that comes and goes falls on both sides of a
# pair; the figure is the median of the ratios packed / plain. For each form
# it also prints the rate at which one thread unpacks the image through the
# tool's own reader, the card's side of the pipeline needing nothing else.
# Needs root; not part of the test suite.
#
#   bash bench/compressed.sh [--throttle] [--size MIB] [PAIRS]
#     --throttle  the card at 40 MB/s write and 90 MB/s read
#     --size MIB  the root file system's size (default 1024, 256 with --throttle)
#     PAIRS       pairs of runs per form, default 5, at least 3
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
throttle=0 size=""
while [[ ${1:-} == --* ]]; do
  case $1 in
    --throttle) throttle=1 ;;
    --size) size=${2:?--size needs MiB}; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
pairs=${1:-5}
if ! [[ $pairs =~ ^[0-9]+$ ]] || ((pairs < 3)); then
  echo "PAIRS must be a number of at least 3, not '$pairs'" >&2
  exit 2
fi
[[ -n $size ]] || size=$((throttle ? 256 : 1024))
needs_root_and_losetup compressed.sh "its loop device"

build_target fuse_bench
tool=build/fuse_bench

out=bench/out/compressed
mkdir -p "$out"
card_sectors=4194304   # a 2 GiB card
rootfs_start=2048
rootfs=$out/rootfs-$size.img

# The root file system, and its compressed forms, made once per size.
if [[ ! -f $rootfs ]]; then
  echo "making a $size MiB ext4 root file system from /usr/share"
  mke2fs -q -F -t ext4 -d /usr/share "$rootfs" "${size}M" 2>/dev/null ||
    { rm -f "$rootfs"; mke2fs -q -F -t ext4 -d /usr/share/doc "$rootfs" "${size}M"; }
fi
forms=("zstd .zst zstd -q -T1 -c" "gzip .gz gzip -c" "xz .xz xz -T1 -c" "bzip2 .bz2 bzip2 -c")
for form in "${forms[@]}"; do
  read -r name suffix command <<<"$form"
  [[ -f $rootfs$suffix ]] || { echo "compressing with $name"; $command "$rootfs" >"$rootfs$suffix"; }
done
head -c 300000 /dev/urandom >"$out/u-boot.bin"
head -c 4000000 /dev/urandom >"$out/zImage"

card=$out/card.img
rm -f "$card"
truncate -s $((card_sectors * 512)) "$card"
loop=""
group=/sys/fs/cgroup/blkio/strovane-card40
cleanup() {
  [[ -z $loop ]] || losetup -d "$loop"
  remove_cgroup "$group"
}
trap cleanup EXIT
loop=$(losetup -f --show --direct-io=on "$card")
[[ $(cat "/sys/block/${loop#/dev/}/loop/dio") == 1 ]] || { echo "the kernel refused direct I/O for $loop" >&2; exit 1; }
echo "card: $loop, direct I/O loop device over $card ($card_sectors sectors)"
if ((throttle)); then
  mkdir -p "$group"
  device=$(cat "/sys/block/${loop#/dev/}/dev")
  slow_to_sd_card_speed "$group" "$device"
  echo "card slowed to 40 MB/s write and 90 MB/s read (cgroup $group, device $device)"
fi

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }

# One fusing run with the rootfs image $1; prints its wall time.
run() {
  local begin end
  begin=$(now)
  (
    ((throttle)) && echo "$BASHPID" >"$group/cgroup.procs"
    exec "$tool" "$loop" "$out/u-boot.bin" "$out/zImage" "$1" "$rootfs_start"
  ) >"$out/run.out" 2>"$out/run.err" || { cat "$out/run.err" >&2; exit 1; }
  end=$(now)
  calc "$end - $begin"
}

summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f (spread %.3f to %.3f)", m, v[1], v[NR]
  }'
}

echo "root file system: $rootfs, $size MiB; $pairs pairs per form"
for form in "${forms[@]}"; do
  read -r name suffix command <<<"$form"
  packed=$rootfs$suffix
  cat "$rootfs" "$packed" >/dev/null
  rate=$("$tool" --unpack "$packed")
  ratios="" plains="" packs=""
  for ((i = 1; i <= pairs; i++)); do
    p=$(run "$rootfs")
    c=$(run "$packed")
    ratios+="$(calc "$c / $p")"$'\n' plains+="$p"$'\n' packs+="$c"$'\n'
  done
  printf '%s (%s, %d MiB): median ratio %s / plain %s; medians %.2f s against %.2f s; unpacked by one thread at %s\n' \
    "$name" "$(basename "$packed")" $(($(stat -c %s "$packed") / 1048576)) "$name" \
    "$(printf '%s' "$ratios" | summary)" "$(printf '%s' "$packs" | summary | cut -d' ' -f1)" \
    "$(printf '%s' "$plains" | summary | cut -d' ' -f1)" "$rate"
done
echo "machine load (1, 5, 15 min): $(cut -d' ' -f1-3 /proc/loadavg)"
