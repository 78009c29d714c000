#!/usr/bin/env bash
# strovane.exe writing a root file system by its map under wine: the bmap
# beside an ext4 image (made with mke2fs and bmaptool) and an Android sparse
# image made from it; the mapped blocks hold the image, the others keep what
# the card held. --sparse, which this build cannot read, is refused with its
# reason and nothing written.
set -euo pipefail
program=$1
runner=$2
support=$(cd "$(dirname "$0")/../support" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

mkdir files
head -c 1500000 /dev/urandom >files/a
head -c 700000 /dev/urandom >files/b
truncate -s 16M rootfs.img
mke2fs -q -t ext4 -b 4096 -d files rootfs.img
bmaptool -q create -o rootfs.img.bmap rootfs.img
python3 "$support/android_sparse.py" rootfs.img rootfs.img.bmap rootfs.simg
old_card() { python3 -c "open('$1', 'wb').write(b'\xa5' * (64 << 20))"; }
old_card old.img

fail() { echo "FAIL: $*"; echo "--- stdout"; cat out.txt; echo "--- stderr"; cat err.txt; exit 1; }
run() {
  local card=$1 status=0
  shift
  "$runner" "$program" fuse --drive "E=$card" --start-sector 2048 "$@" >out.crlf 2>err.crlf || status=$?
  tr -d '\r' <out.crlf >out.txt
  tr -d '\r' <err.crlf >err.txt
  return $status
}
# Each block of the image's span: the image's where the bmap maps it, the
# old card's elsewhere.
check_card() {
  python3 - "$1" <<'PY' || fail "$1: the card does not hold the mapped blocks alone"
import re, sys
card = open(sys.argv[1], "rb").read()
image = open("rootfs.img", "rb").read()
mapped = set()
for first, last in re.findall(r"<Range[^>]*>\s*(\d+)(?:-(\d+))?\s*</Range>", open("rootfs.img.bmap").read()):
    mapped.update(range(int(first), int(last or first) + 1))
base = 2048 * 512
for block in range(len(image) // 4096):
    want = image[block * 4096:(block + 1) * 4096] if block in mapped else b"\xa5" * 4096
    if card[base + block * 4096:base + (block + 1) * 4096] != want:
        sys.exit("block %d" % block)
if card[:base] != b"\xa5" * base or card[base + len(image):] != b"\xa5" * (len(card) - base - len(image)):
    sys.exit("outside the image")
PY
}

for rootfs in rootfs.img rootfs.simg; do
  old_card "$rootfs.card"
  run "$rootfs.card" --rootfs "$rootfs" || fail "$rootfs: exit status $?"
  grep -qx "NOTICE: Fusing image done" err.txt || fail "$rootfs: completion message"
  check_card "$rootfs.card"
done

old_card refused.card
status=0
run refused.card --rootfs rootfs.img --sparse || status=$?
[[ $status -eq 1 ]] || fail "--sparse: exit status $status"
grep -q "this Windows build does not read ext2/3/4 block bitmaps" err.txt || fail "--sparse: reason"
cmp -s refused.card old.img || fail "--sparse: the card was written"
echo "ok"
