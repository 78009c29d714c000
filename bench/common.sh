# Sourced by the benchmarks, from the project's top folder: what they share.

# Stops the benchmark unless it runs as root with losetup, which its loop
# device cards need. $1: the script's name; $2: what it needs them for.
needs_root_and_losetup() {
  if [[ $(id -u) -ne 0 ]] || ! command -v losetup >/dev/null; then
    echo "$1: needs root and losetup for $2" >&2
    exit 1
  fi
}

# Builds target $1 in build/, quietly.
build_target() {
  cmake -S . -B build >/dev/null
  cmake --build build -j2 --target "$1" >/dev/null
}

now() { date +%s.%N; }

# Slows device $2 (MAJOR:MINOR) to an SD card's speed, 40 MB/s writing and
# 90 MB/s reading, for the processes of blkio cgroup $1.
slow_to_sd_card_speed() {
  echo "$2 41943040" >"$1/blkio.throttle.write_bps_device"
  echo "$2 94371840" >"$1/blkio.throttle.read_bps_device"
}

# Moves this shell back to the root blkio cgroup and removes cgroup $1, if
# it was made.
remove_cgroup() {
  [[ -d $1 ]] || return 0
  echo $$ >/sys/fs/cgroup/blkio/cgroup.procs 2>/dev/null || true
  rmdir "$1" 2>/dev/null || true
}

# Starts systemd-udevd unless one answers already; its process id in
# $udevd_pid (empty when one was running), its log in $1.
start_udevd() {
  udevd_pid=
  udevadm control --ping --timeout=2 >/dev/null 2>&1 && return 0
  /lib/systemd/systemd-udevd >"$1" 2>&1 &
  udevd_pid=$!
  for _ in $(seq 50); do udevadm control --ping --timeout=1 >/dev/null 2>&1 && break; sleep 0.1; done
}

# The median of the numbers on standard input, one a line.
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# The drive letter build/strovane gives device $1; stops the benchmark when
# it has none. Letters follow the machine's card devices in order, so ask
# afresh after a loop device comes or goes.
letter_of() {
  local letter
  letter=$(build/strovane --list-drives | awk -v dev="$1" '$2 == dev { print substr($1, 1, 1) }')
  [[ -n $letter ]] || { echo "$(basename "$0"): $1 has no drive letter" >&2; exit 1; }
  echo "$letter"
}

# A card paced like a UHS-I SD card (bench/paced_card_fs.py: 40 MB/s
# writing, 90 MB/s reading) of $2 bytes, its FUSE file system mounted on
# folder $1 (made here), its transfers logged to $3 when given, attached as
# a loop device with direct I/O. Sets paced_pid (the FUSE process) and
# paced_loop (the device).
start_paced_card() {
  mkdir -p "$1"
  /usr/bin/python3 bench/paced_card_fs.py "$1" "$2" 40000000 90000000 ${3:+"$3"} 2>"$1.err" &
  paced_pid=$!
  for _ in $(seq 50); do [[ -e $1/card.img ]] && break; sleep 0.1; done
  paced_loop=$(losetup -f --show --direct-io=on "$1/card.img")
}
