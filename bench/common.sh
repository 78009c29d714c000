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
