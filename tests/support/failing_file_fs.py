#!/usr/bin/env python3
# A file system of one read-only file, the bytes of a real file, whose reads
# from a given offset on fail with an input/output error, as a failing medium
# does. Every read reaches this process with the reader's own offset (direct
# I/O, no read-ahead). Usage: failing_file_fs.py MOUNTPOINT NAME SOURCE FAIL_FROM
import errno
import os
import stat
import sys

from fusepy import FUSE, FuseOSError, Operations


class FailingFile(Operations):
    def __init__(self, name, source, fail_from):
        self.name = "/" + name
        self.source = source
        self.fail_from = fail_from

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2}
        if path == self.name:
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": os.path.getsize(self.source)}
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", self.name[1:]]

    def read(self, path, size, offset, fh):
        if offset + size > self.fail_from:
            raise FuseOSError(errno.EIO)
        with open(self.source, "rb") as source:
            source.seek(offset)
            return source.read(size)


if __name__ == "__main__":
    mountpoint, name, source, fail_from = sys.argv[1:5]
    FUSE(FailingFile(name, source, int(fail_from)), mountpoint, foreground=True, ro=True, direct_io=True,
         allow_other=True)
