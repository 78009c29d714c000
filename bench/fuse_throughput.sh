#!/usr/bin/env bash
# Throughput of a whole fusing run against the device's own limit.
#
# Fuses a 1 GiB root file-system image, a bootloader and a kernel onto one
# card through the dialog's START. The card is a loop device attached with
# direct I/O (losetup --direct-io=on), so that neither side is helped by the
# backing file's page cache; when the kernel refuses direct I/O the loop is
# buffered and the output says so. Without root, or with --file, the card is
# an image file instead.
#
# The yardstick is dd moving the same bytes to the same offsets of the same
# card with oflag=direct, then reading them back with iflag=direct into
# /dev/null: the I/O the tool must do, with nothing around it and no compare.
# The tool and dd run alternately (tool, dd, tool, dd, ...), so that a load
# that comes and goes on the machine falls on both sides of a pair; each pair
# gives a ratio tool / dd, and the median of those ratios is the figure. It
# also prints their spread, the tool's peak resident memory against its
# baseline, the machine's load before and after, and the system calls of one
# run of each side (strace -c -f, where installed). Where it may (as root),
# it then measures twice more on an equal footing, with the machine's
# transparent huge pages switched to "always" and to "never" for both sides
# alike, and puts the setting back. Not part of the test suite.
#
#   bash bench/fuse_throughput.sh [--file] [--buffered] [--tool PATH] [PAIRS]
#     --file       use a card image file even where a loop device is possible
#     --buffered   also measure on a buffered loop device, as a second line
#     --tool PATH  the fuse_bench program of another build (an earlier
#                  version, measured on the same machine in the same hour)
#     PAIRS        pairs of runs, default and minimum 9
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
use_loop=1 also_buffered=0 tool=build/fuse_bench
while [[ ${1:-} == --* ]]; do
  case $1 in
    --file) use_loop=0 ;;
    --buffered) also_buffered=1 ;;
    --tool) tool=$(realpath "${2:?--tool needs a path}"); shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
pairs=${1:-9}
if ! [[ $pairs =~ ^[0-9]+$ ]] || ((pairs < 9)); then
  echo "PAIRS must be a number of at least 9, not '$pairs'" >&2
  exit 2
fi

if [[ $tool == build/fuse_bench ]]; then
  build_target fuse_bench
fi
[[ -x $tool ]] || { echo "no program $tool" >&2; exit 2; }

out=bench/out
mkdir -p "$out"
card_sectors=4194304            # a 2 GiB card
rootfs_start=2048
rootfs_bytes=$((1024 * 1024 * 1024))
bootloader_bytes=300000
kernel_bytes=4000000
buffer_kib=16384                # the two 8 MiB transfer buffers
allowance_kib=1024

# The images: random bytes, made once.
[[ -f $out/rootfs.img && $(stat -c %s "$out/rootfs.img") -eq $rootfs_bytes ]] ||
  head -c "$rootfs_bytes" /dev/urandom >"$out/rootfs.img"
head -c "$bootloader_bytes" /dev/urandom >"$out/u-boot.bin"
head -c "$kernel_bytes" /dev/urandom >"$out/zImage"

# The blocks as they land on the card with the values at start (SRAM 8 KB,
# eFuse 1 KB, bootloader partition 512 KB, kernel partition 4 MB): BL1 with
# its checksum, BL2 zero-filled to 1056 sectors, the kernel and the root
# file system zero-filled to whole sectors and chunks.
python3 - "$out" <<'PY'
import sys
out = sys.argv[1]
boot = open(f"{out}/u-boot.bin", "rb").read()
bl1 = bytearray(boot[:8192].ljust(8192, b"\0"))
bl1[8188:8192] = (sum(bl1[:8188]) & 0xFFFFFFFF).to_bytes(4, "little")
open(f"{out}/bl1.blk", "wb").write(bl1)
open(f"{out}/bl2.blk", "wb").write(boot.ljust(540672, b"\0"))
kernel = open(f"{out}/zImage", "rb").read()
open(f"{out}/kernel.blk", "wb").write(kernel.ljust((len(kernel) + 511) // 512 * 512, b"\0"))
PY
s1=$((card_sectors - 18))
s2=$((card_sectors - 1074))
k=$((card_sectors - 9266))
blocks=("$out/bl1.blk:$s1" "$out/bl2.blk:$s2" "$out/kernel.blk:$k" "$out/rootfs.img:$rootfs_start")

card=$out/card.img
rm -f "$card"
truncate -s $((card_sectors * 512)) "$card"

loop=""
detach() { [[ -z $loop ]] || losetup -d "$loop"; loop=""; }
trap detach EXIT
can_loop() { ((use_loop)) && [[ $(id -u) -eq 0 ]] && command -v losetup >/dev/null; }

calc() { awk "BEGIN { printf \"%.6f\", $1 }"; }
load() { cut -d' ' -f1-3 /proc/loadavg; }

# One fusing run through the dialog; prints its wall time and keeps the
# process's own figures in $out/tool.txt.
tool_run() {
  local begin end
  begin=$(now)
  "$tool" "$target" "$out/u-boot.bin" "$out/zImage" "$out/rootfs.img" "$rootfs_start" \
    >"$out/tool.txt" 2>"$out/tool.err" || { cat "$out/tool.err" >&2; exit 1; }
  end=$(now)
  calc "$end - $begin"
}

# The same bytes at the same offsets with dd, direct, then read back direct.
dd_io() {
  local block file sector
  for block in "${blocks[@]}"; do
    file=${block%:*} sector=${block#*:}
    dd if="$file" of="$target" bs=8M oflag=direct,seek_bytes seek=$((sector * 512)) conv=notrunc status=none
  done
  for block in "${blocks[@]}"; do
    file=${block%:*} sector=${block#*:}
    dd if="$target" of=/dev/null bs=8M iflag=direct,skip_bytes,count_bytes skip=$((sector * 512)) \
      count="$(stat -c %s "$file")" status=none
  done
}
dd_run() {
  local begin end
  begin=$(now)
  dd_io
  end=$(now)
  calc "$end - $begin"
}

# The median and the spread of the numbers on standard input, one a line.
summary() {
  sort -g | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.3f (spread %.3f to %.3f, middle half %.3f to %.3f)", m, v[1], v[NR], v[int((NR + 3) / 4)], v[NR + 1 - int((NR + 3) / 4)]
  }'
}

# The system calls of one run, from strace's summary: the total, then the
# calls that tell the cost per transfer.
syscalls() {
  local label=$1 file=$2 call line
  line="$label: $(awk '$NF == "total" { print $4 }' "$file") calls;"
  for call in openat close getdents64 newfstatat statx read pread64 pwrite64 write ioctl fdatasync flock; do
    line+=" $call $(awk -v call="$call" '$NF == call { n = $4 } END { print n + 0 }' "$file")"
  done
  echo "$line"
}

mib=$(calc "($rootfs_bytes + 8192 + 540672 + $(stat -c %s "$out/kernel.blk")) / 1048576")

# PAIRS alternating runs on $target; prints the figures under the title $1.
measure() {
  local title=$1 i t d ratios="" tools="" runs="" dds="" peak=0 baseline=0 p b load_before load_after
  echo "$title"
  # The images are read once first, so that the first run of the first pair
  # does not pay alone for reading them from disk.
  cat "$out/rootfs.img" "$out/u-boot.bin" "$out/zImage" >/dev/null
  load_before=$(load)
  for ((i = 1; i <= pairs; i++)); do
    t=$(tool_run)
    p=$(sed -n 's/^peak_kib=//p' "$out/tool.txt")
    b=$(sed -n 's/^baseline_peak_kib=//p' "$out/tool.txt")
    if ((p > peak)); then peak=$p baseline=$b; fi
    d=$(dd_run)
    printf '  pair %d: tool %.2f s, dd %.2f s, ratio %.3f\n' "$i" "$t" "$d" "$(calc "$t / $d")"
    ratios+="$(calc "$t / $d")"$'\n' tools+="$t"$'\n' dds+="$d"$'\n'
    runs+="$(sed -n 's/^run_seconds=//p' "$out/tool.txt")"$'\n'
  done
  load_after=$(load)
  printf '  written and verified: %.1f MiB per run, %d pairs\n' "$mib" "$pairs"
  printf '  median ratio tool / dd: %s\n' "$(printf '%s' "$ratios" | summary)"
  printf '  medians: tool (whole process) %.2f s, of which the run itself %.2f s; dd direct write + direct read %.2f s\n' \
    "$(printf '%s' "$tools" | summary | cut -d' ' -f1)" "$(printf '%s' "$runs" | summary | cut -d' ' -f1)" \
    "$(printf '%s' "$dds" | summary | cut -d' ' -f1)"
  printf '  tool peak resident memory: %d KiB = baseline %d KiB + %d KiB (goal: at most + %d KiB)\n' \
    "$peak" "$baseline" $((peak - baseline)) $((buffer_kib + allowance_kib))
  printf '  machine load (1, 5, 15 min): %s before, %s after\n' "$load_before" "$load_after"
  if command -v strace >/dev/null; then
    strace -c -f -o "$out/tool.strace" "$tool" "$target" "$out/u-boot.bin" "$out/zImage" \
      "$out/rootfs.img" "$rootfs_start" >/dev/null 2>&1
    strace -c -f -o "$out/dd.strace" bash -c "$(declare -p blocks target); $(declare -f dd_io); dd_io"
    echo "  system calls of one run (strace -c -f):"
    syscalls "    tool" "$out/tool.strace"
    syscalls "    dd  " "$out/dd.strace"
  else
    echo "  system calls: strace is not installed"
  fi
}

target=$card
if can_loop; then
  if loop=$(losetup -f --show --direct-io=on "$card" 2>"$out/losetup.err") &&
    [[ $(cat "/sys/block/${loop#/dev/}/loop/dio" 2>/dev/null) == 1 ]]; then
    target=$loop
    echo "target: $target, direct I/O loop device over $card ($card_sectors sectors)"
  else
    [[ -z $loop ]] || detach
    echo "the kernel refused direct I/O for the loop device ($(tr '\n' ' ' <"$out/losetup.err"));" \
      "using a buffered loop device, which the backing file's page cache helps"
    loop=$(losetup -f --show "$card")
    target=$loop
    also_buffered=0
    echo "target: $target, BUFFERED loop device over $card ($card_sectors sectors)"
  fi
else
  echo "target: $card, card image file ($card_sectors sectors)"
  also_buffered=0
fi

echo "tool: $tool"
measure "tool against dd on $target:"

# On an equal footing: the tool's buffers ask for transparent huge pages
# and dd's do not, so the machine's setting decides who gets them. Switched
# to "always" (every large buffer, dd's too) and to "never" (none), each
# measured as a line of its own; the setting is put back afterwards.
thp=/sys/kernel/mm/transparent_hugepage/enabled
if [[ -w $thp ]]; then
  thp_before=$(sed 's/.*\[\(.*\)\].*/\1/' "$thp")
  restore_thp() { echo "$thp_before" >"$thp"; }
  trap 'restore_thp; detach' EXIT
  for mode in always never; do
    echo "$mode" >"$thp"
    measure "equal footing, transparent huge pages $mode (for the tool's buffers and dd's alike), on $target:"
  done
  restore_thp
  echo "transparent huge pages put back to $thp_before"
else
  echo "equal footing: $thp cannot be switched here (root needed); not measured"
fi
if ((also_buffered)); then
  detach
  loop=$(losetup -f --show "$card")
  target=$loop
  measure "second line, BUFFERED loop device $target (its backing file's page cache helps both sides):"
fi
