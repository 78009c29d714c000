/*
 * Finds the partitions of one disk that a byte range overlaps, and whether any of its bytes fall
 * outside every partition.
 */
#include "platform/storage/linux/partitions_reached.h"

#include <algorithm>

namespace platform::storage {

PartitionsReached ReachedBy(const SystemView& view, const std::string& diskName, std::uint64_t offset,
                            std::uint64_t length) {
    PartitionsReached reached;
    std::uint64_t inPartitions = 0;
    for (const BlockDevice& device : view.devices) {
        if (device.disk != diskName)
            continue;
        reached.partitioned = true;
        // Sector fields count 512-byte units, so a partition at sector 2048 begins at byte
        // 1048576; the overlap is the range clipped to the partition.
        const std::uint64_t start = std::max(offset, device.start * 512);
        const std::uint64_t end = std::min(offset + length, (device.start + device.sectors) * 512);
        if (end <= start)
            continue;
        inPartitions += end - start;
        reached.partitions.push_back(&device);
    }
    // With no overlap the sum stays 0, so any nonzero length counts as outside.
    reached.outsidePartitions = inPartitions < length;
    return reached;
}

} // namespace platform::storage
