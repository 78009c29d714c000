#include "platform/storage/linux/file_sharers.h"

#include <algorithm>

namespace platform::storage {

std::vector<const BlockDevice*> FileSharers(const SystemView& view, const BlockDevice& loop) {
    std::vector<const BlockDevice*> sharers;
    if (loop.backingFile.empty() || !loop.backingDevice.empty() || loop.backingIno == 0)
        return sharers;
    for (const BlockDevice& other : view.devices)
        if (&other != &loop && !other.backingFile.empty() && other.backingDev == loop.backingDev &&
            other.backingIno == loop.backingIno)
            sharers.push_back(&other);
    return sharers;
}

std::optional<ByteRange> FileRangeSeenBy(const BlockDevice& from, const ByteRange& range, const BlockDevice& to) {
    const std::uint64_t first = from.loopOffset + range.offset;
    const std::uint64_t start = std::max(first, to.loopOffset);
    const std::uint64_t stop = std::min(first + range.length, to.loopOffset + to.sectors * 512);
    if (stop <= start)
        return std::nullopt;
    return ByteRange{start - to.loopOffset, stop - start};
}

} // namespace platform::storage
