#!/usr/bin/python3
"""A card paced like a UHS-I SD card, for the benchmarks: a FUSE file system
holding one file, card.img, of SIZE bytes kept in memory, that moves its
bytes at WRITE_RATE and READ_RATE bytes a second. Transfers take turns, as on
an SD card's bus: each starts when the one before has ended, and takes its
bytes over the rate, with no burst credit. With LOG given, each transfer and
each flush is logged as a line "KIND START END BYTES" (seconds since the
epoch), so that a benchmark can tell which part of a run took how long.

A loop device over card.img with --direct-io=on makes it a block device.
Usage: paced_card_fs.py MOUNTPOINT SIZE WRITE_RATE READ_RATE [LOG]
"""
import errno
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class PacedCard(Operations):
    def __init__(self, size, write_rate, read_rate, log):
        self.size = size
        self.rates = {"write": write_rate, "read": read_rate}
        self.flash = bytearray(size)
        self.free_at = 0.0
        self.log = open(log, "w", buffering=1) if log else None
        self.now = time.time()

    def _pace(self, kind, length):
        start = max(time.time(), self.free_at)
        end = start + length / self.rates[kind]
        self.free_at = end
        delay = end - time.time()
        if delay > 0:
            time.sleep(delay)
        if self.log:
            self.log.write(f"{kind} {start:.6f} {end:.6f} {length}\n")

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

    def read(self, path, length, offset, fh):
        data = bytes(self.flash[offset:min(offset + length, self.size)])
        self._pace("read", len(data))
        return data

    def write(self, path, data, offset, fh):
        end = min(offset + len(data), self.size)
        self.flash[offset:end] = data[:end - offset]
        self._pace("write", len(data))
        return len(data)

    def fsync(self, path, datasync, fh):
        if self.log:
            now = time.time()
            self.log.write(f"flush {now:.6f} {now:.6f} 0\n")
        return 0

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        return 0


def main():
    mountpoint, size, write_rate, read_rate = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    log = sys.argv[5] if len(sys.argv) > 5 else None
    FUSE(PacedCard(size, write_rate, read_rate, log), mountpoint, foreground=True, direct_io=True, nothreads=True)


if __name__ == "__main__":
    main()
