#!/usr/bin/env bash
# The station against a plain fuse: how long a card takes from its insertion
# to the watch's "may be removed" line, against "strovane fuse --card L" of
# the same card with the same images.
#
# As root with losetup: one card image file on a loop device attached with
# direct I/O. By default the loop devices are slowed to an SD card's speed
# (40 MB/s writing, 90 MB/s reading) for this script's processes through the
# blkio cgroup, where the machine has one (cgroup v1); --full-speed leaves
# them at the machine's speed. A watch ("strovane fuse --watch --record ...",
# taking only this script's card) waits for the card; each pair attaches
# the card (the insertion), waits for its "may be removed" line, stops the
# watch and detaches the card, then attaches it again and times the plain
# fuse. The images: a bootloader,
# a kernel and a root file-system image of ROOTFS_MIB (default 512) from
# sector 2048, on a card of twice that. Prints each pair, the median times
# and the median of the pair-by-pair ratios station / plain (goal: at most
# 1.05); then one insertion with --probe, whose markers add their own time.
# Not part of the test suite.
#
#   bash bench/station.sh [--full-speed] [PAIRS]      (default 3 pairs)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
throttle=1
if [[ ${1:-} == --full-speed ]]; then
  throttle=0
  shift
fi
pairs=${1:-3}
rootfs_mib=${ROOTFS_MIB:-512}
needs_root_and_losetup station.sh "its loop device"

build_target strovane
tool=$PWD/build/strovane

out=$PWD/bench/out/station
mkdir -p "$out"
rm -f "$out/card.img" "$out/record.jsonl" "$out/watch.log"
truncate -s $((2 * rootfs_mib))M "$out/card.img"
head -c $((rootfs_mib * 1024 * 1024)) /dev/urandom >"$out/rootfs.img"
head -c 300000 /dev/urandom >"$out/u-boot.bin"
head -c 4000000 /dev/urandom >"$out/zImage"
images=(--bootloader "$out/u-boot.bin" --kernel "$out/zImage" --rootfs "$out/rootfs.img" --start-sector 2048)

group=/sys/fs/cgroup/blkio/strovane-station
watch_pid=
loop=
udevd_pid=
finish() {
  [[ -n $watch_pid ]] && kill -INT "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null || true
  [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null || true
  [[ -n $udevd_pid ]] && kill "$udevd_pid" && wait "$udevd_pid" 2>/dev/null || true
  remove_cgroup "$group"
}
trap finish EXIT

if ((throttle)); then
  if [[ -d /sys/fs/cgroup/blkio ]]; then
    mkdir -p "$group"
    echo $$ >"$group/cgroup.procs"
    echo "the loop devices at an SD card's speed: 40 MB/s writing, 90 MB/s reading"
  else
    echo "no blkio cgroup here: the loop devices run at the machine's speed"
  fi
fi

start_udevd "$out/udevd.log"

# Attaches the card, slowed down (when it is) as soon as it exists: the
# throttle is set per device.
attach() {
  local number
  number=$(losetup -f)
  if [[ -d $group ]]; then
    number=$(cat "/sys/block/${number#/dev/}/dev" 2>/dev/null || echo "7:${number#/dev/loop}")
    slow_to_sd_card_speed "$group" "$number"
  fi
  loop=$(losetup -f --show --direct-io=on "$out/card.img" 2>/dev/null || losetup -f --show "$out/card.img")
}
detach() { losetup -d "$loop"; loop=; }
calc() { awk "BEGIN { printf \"%.3f\", $1 }"; }

# Inserts the card and waits for its "may be removed" line; prints the time.
insert_and_wait() {
  local before start
  before=$(grep -c ': may be removed' "$out/watch.log" || true)
  # The card is in once its device exists: losetup's own work is not the
  # station's.
  attach
  start=$(now)
  until (($(grep -c ': may be removed' "$out/watch.log" || true) > before)); do
    kill -0 "$watch_pid" 2>/dev/null || { echo "station.sh: the watch ended" >&2; cat "$out/watch.log" >&2; exit 1; }
    sleep 0.005
  done
  calc "$(now) - $start"
  detach
}

start_watch() {
  "$tool" fuse --watch --watch-only "$out/" --record "$out/record.jsonl" "$@" "${images[@]}" >>"$out/watch.log" 2>&1 &
  watch_pid=$!
  until grep -q 'watching for cards' "$out/watch.log"; do sleep 0.05; done
}

stop_watch() {
  kill -INT "$watch_pid"
  wait "$watch_pid" || true
  watch_pid=
}

# Neither side pays alone for reading the images from the disk.
cat "$out/rootfs.img" "$out/u-boot.bin" "$out/zImage" >/dev/null
station_times=() plain_times=() ratios=()
for pair in $(seq "$pairs"); do
  # The watch waits before the card goes in, and is stopped before the
  # plain fuse, which would otherwise be a new insertion for it.
  start_watch
  station=$(insert_and_wait)
  stop_watch
  attach
  letter=$(letter_of "$loop")
  start=$(now)
  "$tool" fuse --card "$letter" "${images[@]}" >/dev/null 2>&1
  plain=$(calc "$(now) - $start")
  detach
  ratio=$(calc "$station / $plain")
  echo "pair $pair: station $station s, plain fuse $plain s, ratio $ratio"
  station_times+=("$station") plain_times+=("$plain") ratios+=("$ratio")
done

start_watch --probe
probed=$(insert_and_wait)
stop_watch

echo "median: station $(printf '%s\n' "${station_times[@]}" | median) s, plain fuse $(printf '%s\n' "${plain_times[@]}" | median) s"
echo "median ratio station / plain: $(printf '%s\n' "${ratios[@]}" | median) (goal: at most 1.05)"
echo "one insertion with --probe: $probed s"
echo "record: $(wc -l <"$out/record.jsonl") lines in $out/record.jsonl"
grep -q '"result":"done"' "$out/record.jsonl" || { echo "station.sh: no card was done" >&2; exit 1; }
