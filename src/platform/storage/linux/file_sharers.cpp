/*
 * Finds the other loops over one file by the file's device and inode, and maps byte ranges between
 * a file and its loops.
 */
#include "platform/storage/linux/file_sharers.h"

#include <algorithm>

namespace platform::storage {

std::vector<const BlockDevice*> FileSharers(const SystemView& view, const BlockDevice& loop) {
    std::vector<const BlockDevice*> sharers;
    // A loop with no backing file, with a backing device, or with inode 0 has no sharers.
    if (loop.backingFile.empty() || !loop.backingDevice.empty() || loop.backingIno == 0)
        return sharers;
    for (const std::string& name : LoopDevicesOf(view, loop.backingDev, loop.backingIno))
        if (name != loop.name)
            sharers.push_back(view.Find(name));
    return sharers;
}

std::optional<ByteRange> FileRangeSeenBy(const ByteRange& file, const BlockDevice& loop) {
    const std::uint64_t start = std::max(file.offset, loop.loopOffset);
    // The loop shows file bytes from loopOffset for sectors × 512 bytes; with loopOffset 1024 and
    // 4 sectors, file bytes 2000–3999 give the loop range {976, 1072}.
    const std::uint64_t stop = std::min(file.offset + file.length, loop.loopOffset + loop.sectors * 512);
    if (stop <= start)
        return std::nullopt;
    return ByteRange{start - loop.loopOffset, stop - start};
}

std::optional<ByteRange> FileRangeSeenBy(const BlockDevice& from, const ByteRange& range, const BlockDevice& to) {
    // Turns from's range into file offsets before clipping to `to`.
    return FileRangeSeenBy(ByteRange{from.loopOffset + range.offset, range.length}, to);
}

} // namespace platform::storage
