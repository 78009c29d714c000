#include "platform/storage/linux/medium_name.h"

#include <fstream>

namespace platform::storage {

std::string MediumName(const Disk& disk, const DiskIdentity& identity) {
    if (disk.isImageFile)
        return "file " + std::to_string(identity.device) + ":" + std::to_string(identity.inode);
    // A disk sequence number is never given twice while the machine runs.
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string boot;
    std::getline(in, boot);
    if (identity.sequence == 0 || boot.empty())
        return {};
    return disk.devicePath + "#" + std::to_string(identity.sequence) + "@" + boot;
}

} // namespace platform::storage
