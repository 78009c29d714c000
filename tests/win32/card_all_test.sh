#!/usr/bin/env bash
# strovane.exe fuse --card all under wine, beside an empty slot of a card
# reader (a letter of a removable drive with no volume: a floppy letter over
# an empty folder, in a wine prefix of the test's own): both image cards are
# fused and the empty slot is left out, by --list-drives too, which runs
# from a folder whose path is longer than MAX_PATH.
set -euo pipefail
program=$1
runner=$2
build_dir=$(cd "$(dirname "$program")" && pwd)
export WINEPREFIX=$build_dir/wineprefix-empty-slot
work=$(mktemp -d)
deep=$build_dir/long-path-test.$$
trap 'rm -rf "$work" "$deep"' EXIT
source "$(dirname "$0")/program_run.sh"
cd "$work"

# A path of more than 260 characters to the program.
long=$deep
for part in a b c; do
  long=$long/$(printf "$part%.0s" $(seq 90))
done
mkdir -p "$long"
cp "$program" "$long/strovane.exe"

installed=$program
program=$long/strovane.exe

run --help  # makes the prefix
mkdir -p empty
ln -sfn "$work/empty" "$WINEPREFIX/dosdevices/g:"
timeout 60 wine reg add 'HKLM\Software\Wine\Drives' /v 'g:' /d floppy /f </dev/null >/dev/null 2>&1
timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true

truncate -s 64M e.img f.img
head -c 300000 /dev/urandom >u-boot.bin
images=(--bootloader u-boot.bin --kernel '' --rootfs '')

run --drive E=e.img --drive F=f.img --list-drives
[[ $status -eq 0 ]] || fail "list: exit status $status"
grep -q '^G:' out.txt && fail "the empty slot is listed"
[[ $(grep -c '^[EF]:' out.txt) -eq 2 ]] || fail "the image cards are not listed"

program=$installed
run fuse --drive E=e.img --drive F=f.img --card all "${images[@]}"
[[ $status -eq 0 ]] || fail "--card all: exit status $status"
[[ $(tail -n 2 out.txt) == $'E: done\nF: done' ]] || fail "summary"
grep -q '^G' out.txt && fail "the empty slot was taken for a card"
cmp -s -n 300000 u-boot.bin <(tail -c +$((129998 * 512 + 1)) f.img) || fail "BL2 bytes on F"
echo "1 passed, 0 failed"
