"""What every card file system of the tests and benchmarks shares: a FUSE
file system holding one file, card.img, of a fixed size, which cannot be
made larger or smaller. A card's own kind (fake, paced) gives its reads and
writes."""
import errno
import stat
import time

from fusepy import FuseOSError, Operations


class CardFile(Operations):
    def __init__(self, size):
        self.size = size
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

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        return 0

    def release(self, path, fh):
        return 0
