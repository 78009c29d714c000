#!/usr/bin/env bash
# Several cards at once against one card alone.
#
# Makes three 1 GiB cards on three loop devices (root and losetup needed),
# then, in one run of this script: fuses one card alone with
# "strovane fuse --card L ...", and all three at once with
# "strovane fuse --card L --card M --card N ..." (one process per card). The
# images are the same each time: a bootloader, a kernel and a 1000 MiB root
# file-system image from sector 2048 (the largest whole number of 8 MiB
# chunks that a 1 GiB card holds below its kernel, in round MiB). After each
# run every card is checked with "strovane verify". Prints both times, their
# ratio and the throughput of each. Not part of the test suite.
#
#   bash bench/several_cards.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
needs_root_and_losetup several_cards.sh "its three loop devices"

build_target strovane
tool=build/strovane

out=bench/out/several
mkdir -p "$out"
card_bytes=$((1024 * 1024 * 1024))
rootfs_bytes=$((1000 * 1024 * 1024))
[[ -f $out/rootfs.img && $(stat -c %s "$out/rootfs.img") -eq $rootfs_bytes ]] ||
  head -c "$rootfs_bytes" /dev/urandom >"$out/rootfs.img"
head -c 300000 /dev/urandom >"$out/u-boot.bin"
head -c 4000000 /dev/urandom >"$out/zImage"
images=(--bootloader "$out/u-boot.bin" --kernel "$out/zImage" --rootfs "$out/rootfs.img" --start-sector 2048)

loops=()
detach() {
  local loop
  for loop in "${loops[@]}"; do losetup -d "$loop"; done
}
trap detach EXIT
for n in 1 2 3; do
  rm -f "$out/card$n.img"
  truncate -s "$card_bytes" "$out/card$n.img"
  loops+=("$(losetup -f --show "$out/card$n.img")")
done


calc() { awk "BEGIN { printf \"%.2f\", $1 }"; }

# Fuses the cards on the loop devices given, all in one command; prints the
# wall time. Every card given is then verified.
fuse_cards() {
  local begin end loop cards=()
  for loop in "$@"; do cards+=(--card "$(letter_of "$loop")"); done
  echo "fuse ${cards[*]}" >&2
  begin=$(now)
  "$tool" fuse "${cards[@]}" "${images[@]}" >"$out/fuse.out" 2>"$out/fuse.err" ||
    { cat "$out/fuse.out" "$out/fuse.err" >&2; exit 1; }
  end=$(now)
  for loop in "$@"; do
    "$tool" verify --card "$(letter_of "$loop")" "${images[@]}" >"$out/verify.out" 2>&1 ||
      { echo "verify of $loop:" >&2; cat "$out/verify.out" >&2; exit 1; }
  done
  calc "$end - $begin"
}

echo "cards: ${loops[*]} (1 GiB each)"
one=$(fuse_cards "${loops[0]}")
three=$(fuse_cards "${loops[@]}")
mib=$(calc "($rootfs_bytes + 8192 + 540672 + 4000256) / 1048576")
printf 'written and verified per card: %.1f MiB\n' "$mib"
printf 'one card alone:    %6.2f s  %6.1f MiB/s\n' "$one" "$(calc "$mib / $one")"
printf 'three cards at once: %6.2f s  %6.1f MiB/s in all\n' "$three" "$(calc "3 * $mib / $three")"
printf 'time of three at once / one alone: %.2f\n' "$(calc "$three / $one")"
