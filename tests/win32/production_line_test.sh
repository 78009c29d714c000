#!/usr/bin/env bash
# strovane.exe's production line under wine, on card image files: a dry run
# that writes nothing, three cards fused at once by three processes of the
# program (one card too small, failing alone), from the plain root file
# system and from it gzipped, and verify on a fused card and on one with a
# byte changed.
set -euo pipefail
program=$1
runner=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/program_run.sh"
cd "$work"

truncate -s 64M e.img f.img
truncate -s 4M h.img
head -c 300000 /dev/urandom >u-boot.bin
head -c 2000000 /dev/urandom >zImage
head -c 1048576 /dev/urandom >rootfs.img
images=(--bootloader u-boot.bin --kernel zImage --rootfs rootfs.img --start-sector 2048)

run fuse --dry-run --drive E=e.img "${images[@]}"
[[ $status -eq 0 ]] || fail "dry run: exit status $status"
grep -qx "kernel: sectors 121806 to 125712: 2000000 bytes of image, 384 bytes of zero fill" out.txt || fail "plan"
cmp -s e.img <(head -c 67108864 /dev/zero) || fail "the dry run wrote"

run fuse --drive E=e.img --drive F=f.img --drive H=h.img --card E --card F --card H "${images[@]}"
[[ $status -eq 1 ]] || fail "several cards: exit status $status"
[[ $(tail -n 3 out.txt) == $'E: done\nF: done\nH: failed: Check the partition and file size' ]] || fail "summary"
grep -qx "F: rootfs:  100 %" out.txt || fail "progress of F"
cmp -s e.img f.img || fail "E and F differ"
cmp -s -n 2000000 zImage <(tail -c +$((121806 * 512 + 1)) f.img) || fail "kernel bytes on F"

# The same three cards from the root file system gzipped: the station feeds
# every card's run one unpacking of it through an inherited pipe.
truncate -s 64M e2.img f2.img
gzip -1 -k rootfs.img
packed=(--bootloader u-boot.bin --kernel zImage --rootfs rootfs.img.gz --start-sector 2048)
run fuse --drive E=e2.img --drive F=f2.img --drive H=h.img --card E --card F --card H "${packed[@]}"
[[ $status -eq 1 ]] || fail "several cards from a gzipped image: exit status $status"
[[ $(tail -n 3 out.txt) == $'E: done\nF: done\nH: failed: Check the partition and file size' ]] || fail "summary, gzipped"
cmp -s e.img e2.img || fail "E from the gzipped image differs from the plain one"
cmp -s e.img f2.img || fail "F from the gzipped image differs from the plain one"

run verify --drive E=e.img "${images[@]}"
[[ $status -eq 0 ]] || fail "verify: exit status $status"
grep -qx "rootfs: ok" out.txt || fail "verify lines"
python3 -c 'import sys; f = open("e.img", "r+b"); f.seek(int(sys.argv[1])); b = f.read(1)[0]; f.seek(-1, 1); f.write(bytes([b ^ 1]))' \
  $((122000 * 512 + 9))
run verify --drive E=e.img "${images[@]}"
[[ $status -eq 1 ]] || fail "verify of a changed card: exit status $status"
grep -qx "kernel: differs from sector 122000" out.txt || fail "the changed sector"
echo "1 passed, 0 failed"
