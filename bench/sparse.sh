#!/usr/bin/env bash
# A root file system written by its map, against bmaptool copy of the same
# image with its bmap, on a card paced like a UHS-I SD card
# (bench/paced_card_fs.py: 40 MB/s writing, 90 MB/s reading, one transfer
# at a time, no burst credit), a loop device with direct I/O over the FUSE
# card.
#
# The image is a 512 MiB ext4 file system holding USED_MIB (default 165) of
# the machine's own files, about a third of it; its bmap is made with
# bmaptool create, its Android sparse form by tests/support/android_sparse.py
# (don't-care chunks for the blocks the bmap leaves out). Each pair (PAIRS,
# default 3) runs bmaptool copy once, then strovane fuse with the bmap found
# beside the image, with the Android sparse image, and with --sparse (the
# file system's block bitmaps). Strovane reads back and compares every block
# it writes; bmaptool reads back nothing. Prints each time and, for each
# form, the median of the pair-by-pair ratios strovane / bmaptool (goal: at
# most 1.2), and once the whole image written and read back for scale. Not
# part of the test suite.
#
#   bash bench/sparse.sh [PAIRS]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
needs_root_and_losetup sparse.sh "the paced card's loop device"
command -v bmaptool >/dev/null || { echo "sparse.sh: needs bmaptool (Debian's bmap-tools)" >&2; exit 1; }
pairs=${1:-3}
used_mib=${USED_MIB:-165}
build_target strovane
tool=$PWD/build/strovane

work=$(mktemp -d /tmp/strovane-sparse.XXXXXX)
fuse_pid='' loop=''
cleanup() {
  [[ -n $loop ]] && losetup -d "$loop" 2>/dev/null || true
  umount "$work/card" 2>/dev/null || true
  [[ -n $fuse_pid ]] && { kill "$fuse_pid" 2>/dev/null || true; wait "$fuse_pid" 2>/dev/null || true; }
  rm -rf "$work"
}
trap cleanup EXIT

echo "making a 512 MiB ext4 image with ${used_mib} MiB of files, its bmap and its Android sparse form"
mkdir "$work/files"
# Copies files from the machine until used_mib is reached.
total=0
while IFS= read -r -d '' file; do
  size=$(stat -c %s "$file")
  ((total + size > used_mib * 1048576)) && continue
  cp "$file" "$work/files/$(printf '%06d' "$((total % 999983))")-$(basename "$file")" 2>/dev/null || continue
  total=$((total + size))
  ((total > used_mib * 1048576 - 65536)) && break
done < <(find /usr/lib /usr/share -type f -size +16k -print0 2>/dev/null)
truncate -s 512M "$work/rootfs.img"
mke2fs -q -t ext4 -b 4096 -d "$work/files" "$work/rootfs.img"
rm -rf "$work/files"
bmaptool -q create -o "$work/rootfs.img.bmap" "$work/rootfs.img"
python3 tests/support/android_sparse.py "$work/rootfs.img" "$work/rootfs.img.bmap" "$work/rootfs.simg"
mapped=$(sed -n 's:.*<MappedBlocksCount> *\([0-9]*\).*:\1:p' "$work/rootfs.img.bmap")
echo "the bmap maps $((mapped * 4096 / 1048576)) MiB of the 512 MiB image"

start_paced_card "$work/card" $((576 * 1048576))
fuse_pid=$paced_pid loop=$paced_loop
letter=$(letter_of "$loop")

# Seconds a command takes; its output kept in run.out, shown if it fails.
timed() {
  local start
  start=$(now)
  "$@" >"$work/run.out" 2>&1 || { cat "$work/run.out" >&2; exit 1; }
  echo "$(now) - $start" | bc
}
fuse_with() { timed "$tool" fuse --card "$letter" --start-sector 0 "$@"; }

forms=(bmap android-sparse ext-bitmaps)
declare -A ratios
for pair in $(seq "$pairs"); do
  reference=$(timed bmaptool -q copy --bmap "$work/rootfs.img.bmap" "$work/rootfs.img" "$loop")
  line="pair $pair: bmaptool copy $(printf %.2f "$reference") s;"
  for form in "${forms[@]}"; do
    case $form in
      bmap) took=$(fuse_with --rootfs "$work/rootfs.img") ;;
      android-sparse) took=$(fuse_with --rootfs "$work/rootfs.simg") ;;
      ext-bitmaps) took=$(fuse_with --rootfs "$work/rootfs.img" --sparse) ;;
    esac
    ratios[$form]+="$(echo "$took / $reference" | bc -l) "
    line+=" strovane $form $(printf %.2f "$took") s;"
  done
  echo "$line"
done
whole=$(fuse_with --rootfs "$work/rootfs.img" --no-bmap)
echo "for scale: strovane writing and reading back the whole image $(printf %.2f "$whole") s"
for form in "${forms[@]}"; do
  printf '%-15s strovane / bmaptool copy: median %.3f\n' "$form" \
    "$(printf '%s\n' ${ratios[$form]} | median)"
done
