// Where bytes of a disk land: the one mapping from a byte range of a disk
// to the partitions it reaches, for the write guard's claims, the plan's
// question whether something else holds them, and what a run unmounts.
#pragma once

#include "platform/storage/linux/system_view.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::storage {

struct PartitionsReached {
    bool partitioned = false;                   // the disk has partitions in the view
    std::vector<const BlockDevice*> partitions;  // those the bytes overlap
    bool outsidePartitions = false;             // some bytes lie outside every partition
};

// The partitions of disk `diskName` that bytes [offset, offset + length)
// overlap. On a disk without partitions every byte lies outside them.
PartitionsReached ReachedBy(const SystemView& view, const std::string& diskName, std::uint64_t offset,
                            std::uint64_t length);

} // namespace platform::storage
