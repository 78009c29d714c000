#!/usr/bin/python3
"""A fake-capacity card for the tests: a FUSE file system holding one file,
card.img, that reports SIZE bytes but keeps only REAL of them.

  wrap: byte B is kept at B mod REAL, as a card whose controller wraps
        its addresses does;
  drop: writes past REAL are taken and lost, reads there give zeros;
  locked: a genuine card (give REAL = SIZE) on a read-only mount, as a card
          whose lock switch is on.

A loop device over card.img makes it a block device. Mounted with direct_io
so that the kernel keeps no pages of the file: every read asks this program.

With CONTROL, an ordinary folder outside the mount, the card can be stopped
in the middle of a program's writes: once CONTROL/at holds N, the card
counts the writes that reach it (each FUSE write, so one large write to the
loop device counts as several), keeping the count in CONTROL/count. At
write N it creates CONTROL/stopped and holds that write until CONTROL/go
exists, then takes it and removes at, go and stopped. A new `at` file
starts the count again.

Usage: fake_card_fs.py MOUNTPOINT SIZE REAL wrap|drop|locked [CONTROL]
"""
import os
import sys
import time

from fusepy import FUSE

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from card_file_fs import CardFile  # noqa: E402


class WriteStop:
    """Counts the writes once CONTROL/at is there and holds the Nth."""

    # A test that never says go does not keep the card held for ever.
    GIVE_UP_SECONDS = 120

    def __init__(self, folder):
        self.folder = folder
        self.armed_by = None  # (inode, mtime) of the `at` file counted for
        self.count = 0

    def _path(self, name):
        return os.path.join(self.folder, name)

    def _put(self, name, text):
        # Whole or not at all, for a test reading it meanwhile.
        part = self._path(name + ".part")
        with open(part, "w") as out:
            out.write(text)
        os.replace(part, self._path(name))

    def _target(self):
        """N, or None when not armed."""
        try:
            with open(self._path("at")) as at:
                facts = os.fstat(at.fileno())
                text = at.read().strip()
        except FileNotFoundError:
            self.armed_by = None
            return None
        if (facts.st_ino, facts.st_mtime_ns) != self.armed_by:
            self.armed_by = (facts.st_ino, facts.st_mtime_ns)
            self.count = 0
        return int(text) if text else None

    def before_write(self):
        """Counts this write; True when it is the one to hold, held until go."""
        target = self._target()
        if target is None:
            return False
        self.count += 1
        self._put("count", str(self.count))
        if self.count != target:
            return False
        self._put("stopped", str(self.count))
        deadline = time.monotonic() + self.GIVE_UP_SECONDS
        while not os.path.exists(self._path("go")) and time.monotonic() < deadline:
            time.sleep(0.005)
        return True

    def disarm(self):
        for name in ("at", "go", "stopped"):
            try:
                os.remove(self._path(name))
            except FileNotFoundError:
                pass
        self.armed_by = None


class FakeCard(CardFile):
    def __init__(self, size, real, mode, stop=None):
        super().__init__(size)
        self.real = real
        self.mode = mode
        self.flash = bytearray(real)
        self.stop = stop

    def _pieces(self, offset, length):
        """(card offset, flash offset or None, length) for each run of bytes."""
        end = min(offset + length, self.size)
        while offset < end:
            if self.mode == "wrap":
                at = offset % self.real
                run = min(end - offset, self.real - at)
                yield offset, at, run
            elif offset < self.real:
                run = min(end, self.real) - offset
                yield offset, offset, run
            else:
                run = end - offset
                yield offset, None, run
            offset += run

    def read(self, path, length, offset, fh):
        data = bytearray()
        for _, at, run in self._pieces(offset, length):
            data += bytes(run) if at is None else self.flash[at:at + run]
        return bytes(data)

    def write(self, path, data, offset, fh):
        held = self.stop is not None and self.stop.before_write()
        for start, at, run in self._pieces(offset, len(data)):
            if at is not None:
                self.flash[at:at + run] = data[start - offset:start - offset + run]
        if held:
            self.stop.disarm()
        return len(data)


def main():
    mountpoint, size, real, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    stop = WriteStop(sys.argv[5]) if len(sys.argv) > 5 else None
    locked = mode == "locked"
    FUSE(FakeCard(size, real, "drop" if locked else mode, stop), mountpoint, foreground=True, direct_io=True,
         nothreads=True, ro=locked)


if __name__ == "__main__":
    main()
