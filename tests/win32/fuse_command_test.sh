#!/usr/bin/env bash
# strovane.exe fuse under wine, as a Windows user would run it: a card image
# file with a non-ASCII name given a letter, the three images fused, the
# lines on standard output and error, the exit status and the card's bytes.
set -euo pipefail
program=$1
runner=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

truncate -s 64M "kärtchen.img"
head -c 300000 /dev/urandom >u-boot.bin
head -c 2000000 /dev/urandom >zImage
# Three chunks, the last one short: each chunk is compared while the next
# one is read from the image.
rootfs_bytes=$((2 * 8388608 + 1048576))
head -c $rootfs_bytes /dev/urandom >rootfs.img

status=0
"$runner" "$program" fuse --drive "E=kärtchen.img" --bootloader u-boot.bin --kernel zImage \
  --rootfs rootfs.img --start-sector 2048 >out.crlf 2>err.crlf || status=$?
# Windows ends text lines with CR LF.
tr -d '\r' <out.crlf >out.txt
tr -d '\r' <err.crlf >err.txt
fail() { echo "FAIL: $*"; echo "--- stdout"; cat out.txt; echo "--- stderr"; cat err.txt; exit 1; }
[[ $status -eq 0 ]] || fail "exit status $status"
grep -qx "bootloader: 129998 to 131069 on drive E" out.txt || fail "bootloader range"
grep -qx "kernel: 121806 to 125712 on drive E" out.txt || fail "kernel range"
grep -qx "rootfs:  33 %" out.txt || fail "rootfs progress"
grep -qx "rootfs:  100 %" out.txt || fail "rootfs progress"
grep -qx "NOTICE: Fusing image done" err.txt || fail "completion message"
cmp -s -n 2000000 zImage <(tail -c +$((121806 * 512 + 1)) "kärtchen.img") || fail "kernel bytes"
cmp -s -n $rootfs_bytes rootfs.img <(tail -c +$((2048 * 512 + 1)) "kärtchen.img") || fail "rootfs bytes"
[[ $(stat -c %s "kärtchen.img") -eq 67108864 ]] || fail "the card grew"

# The same run from a compressed root file system, unpacked as it is read:
# the same lines and the same card.
xz -0 -T1 -c rootfs.img >rootfs.img.xz
zstd -q -1 -c rootfs.img >rootfs.img.zst
for packed in rootfs.img.xz rootfs.img.zst; do
  rm -f packed.img && truncate -s 64M packed.img
  status=0
  "$runner" "$program" fuse --drive "E=packed.img" --bootloader u-boot.bin --kernel zImage \
    --rootfs "$packed" --start-sector 2048 >packed.crlf 2>err.crlf || status=$?
  tr -d '\r' <packed.crlf | sed 's/^card: .*/card/' >packed.txt
  tr -d '\r' <err.crlf >err.txt
  [[ $status -eq 0 ]] || fail "$packed: exit status $status"
  diff <(sed 's/^card: .*/card/' out.txt) packed.txt >/dev/null || fail "$packed: lines differ: $(cat packed.txt)"
  grep -qx "NOTICE: Fusing image done" err.txt || fail "$packed: completion message"
  cmp -s "kärtchen.img" packed.img || fail "$packed: the card differs from the one fused from rootfs.img"
done
# Cut short, it is refused with the file's name, never done.
head -c 100000 rootfs.img.xz >cut.img.xz
status=0
"$runner" "$program" fuse --drive "E=packed.img" --rootfs cut.img.xz >out.crlf 2>err.crlf || status=$?
tr -d '\r' <err.crlf >err.txt
[[ $status -eq 1 ]] || fail "cut short: exit status $status"
grep -q "^ERROR: .*cut.img.xz is damaged or cut short and cannot be unpacked" err.txt || fail "cut short: message"
! grep -q "Fusing image done" err.txt || fail "cut short: reported done"

# A letter outside D to Z is refused before anything is written.
status=0
"$runner" "$program" fuse --drive "C=kärtchen.img" --kernel zImage >out.txt 2>err.txt || status=$?
[[ $status -eq 2 ]] || fail "bad letter: exit status $status"

# Relative image paths in a folder whose name is not ASCII, one letter of it
# above U+00FF: the full path the run opens, and the one it saves in a
# settings file, are the folder's own name, which loads back the same kernel.
folder="Jürgen_Ωmega"
mkdir "$folder" && cp zImage "$folder/zImage" && truncate -s 64M "$folder/card.img"
cd "$folder"
status=0
"$runner" "$program" fuse --drive "F=card.img" --kernel zImage --save-settings s.dat >out.crlf 2>err.crlf || status=$?
tr -d '\r' <out.crlf >../out.txt; tr -d '\r' <err.crlf >../err.txt; cd ..
[[ $status -eq 0 ]] || fail "non-ASCII folder: exit status $status"
cmp -s -n 2000000 zImage <(tail -c +$((121806 * 512 + 1)) "$folder/card.img") || fail "non-ASCII folder: kernel bytes"
saved=$(iconv -f UTF-16LE -t UTF-8 "$folder/s.dat" | tr -d '\0')
[[ $saved == *"\\$folder\\zImage"* ]] || fail "non-ASCII folder: saved path in \"$saved\""
truncate -s 0 "$folder/card.img" && truncate -s 64M "$folder/card.img"
cd "$folder"
status=0
"$runner" "$program" fuse --drive "F=card.img" --settings s.dat >out.crlf 2>err.crlf || status=$?
tr -d '\r' <out.crlf >../out.txt; tr -d '\r' <err.crlf >../err.txt; cd ..
[[ $status -eq 0 ]] || fail "non-ASCII folder, loaded: exit status $status"
grep -q "^from s.dat: kernel .*$folder.zImage\$" out.txt || fail "non-ASCII folder: loaded kernel path"
cmp -s -n 2000000 zImage <(tail -c +$((121806 * 512 + 1)) "$folder/card.img") || fail "non-ASCII folder: loaded kernel bytes"

# The settings file is never written over an image, whatever its name.
status=0
"$runner" "$program" fuse --drive "E=kärtchen.img" --bootloader u-boot.bin --save-settings U-BOOT.BIN \
  >out.txt 2>err.txt || status=$?
[[ $status -eq 2 ]] || fail "settings over an image: exit status $status"
[[ $(stat -c %s u-boot.bin) -eq 300000 ]] || fail "settings over an image: the image changed"
echo "1 passed, 0 failed"
