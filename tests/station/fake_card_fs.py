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
Usage: fake_card_fs.py MOUNTPOINT SIZE REAL wrap|drop|locked
"""
import errno
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class FakeCard(Operations):
    def __init__(self, size, real, mode):
        self.size = size
        self.real = real
        self.mode = mode
        self.flash = bytearray(real)
        self.now = time.time()

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2,
                    "st_atime": self.now, "st_mtime": self.now, "st_ctime": self.now}
        if path == "/card.img":
            return {"st_mode": stat.S_IFREG | 0o644, "st_nlink": 1, "st_size": self.size,
                    "st_atime": self.now, "st_mtime": self.now, "st_ctime": self.now}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "card.img"]

    def open(self, path, flags):
        if path != "/card.img":
            raise FuseOSError(errno.ENOENT)
        return 0

    def truncate(self, path, length, fh=None):
        if length != self.size:
            raise FuseOSError(errno.EINVAL)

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
        for start, at, run in self._pieces(offset, len(data)):
            if at is not None:
                self.flash[at:at + run] = data[start - offset:start - offset + run]
        return len(data)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        return 0

    def release(self, path, fh):
        return 0


def main():
    mountpoint, size, real, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    locked = mode == "locked"
    FUSE(FakeCard(size, real, "drop" if locked else mode), mountpoint, foreground=True, direct_io=True,
         nothreads=True, ro=locked)


if __name__ == "__main__":
    main()
