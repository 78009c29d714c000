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
import os
import sys
import time

from fusepy import FUSE

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from card_file_fs import CardFile  # noqa: E402


class PacedCard(CardFile):
    def __init__(self, size, write_rate, read_rate, log):
        super().__init__(size)
        self.rates = {"write": write_rate, "read": read_rate}
        self.flash = bytearray(size)
        self.free_at = 0.0
        self.log = open(log, "w", buffering=1) if log else None

    def _pace(self, kind, length):
        start = max(time.time(), self.free_at)
        end = start + length / self.rates[kind]
        self.free_at = end
        delay = end - time.time()
        if delay > 0:
            time.sleep(delay)
        if self.log:
            self.log.write(f"{kind} {start:.6f} {end:.6f} {length}\n")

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


def main():
    mountpoint, size, write_rate, read_rate = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    log = sys.argv[5] if len(sys.argv) > 5 else None
    FUSE(PacedCard(size, write_rate, read_rate, log), mountpoint, foreground=True, direct_io=True, nothreads=True)


if __name__ == "__main__":
    main()
