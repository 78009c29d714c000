// The program's way of opening a run's card: the disk's own node. Kept out
// of the objects the tests share, so that a test program can link its own.
#include "platform/storage/linux/disk_namespace.h"

namespace platform::storage {

std::unique_ptr<RawDevice> OpenDiskDevice(const Disk& disk, const OpenMode& mode, std::uint32_t* error) {
    return OpenDiskNode(disk, mode, error);
}

} // namespace platform::storage
