// What concerns the writes of one run to its card, read again only when the
// system has changed since the last write: before every write the run reads
// three small tables, the block devices (/proc/partitions: a partition
// appeared or went, a loop device was set up or let go, a volume was
// stacked on a device), the mounts and the swap areas. When all three read
// as before, the card's partitions, holders and the loop devices over it
// are as before too, and the view of the last write serves again;
// otherwise it is read afresh. The claims each write takes on what it lands
// on (write_claims.h) are taken anew every time either way.
#pragma once

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/system_view.h"

#include <string>

namespace platform::storage {

class WriteViewCache {
public:
    // The view of what concerns writes to disk (ReadWriteView) as it is now.
    const SystemView& Current(const std::string& root, const Disk& disk);

private:
    std::string m_source;  // the root and the disk m_view describes
    std::string m_tables;  // the three tables when m_view was read
    SystemView m_view;
    bool m_read = false;
};

} // namespace platform::storage
