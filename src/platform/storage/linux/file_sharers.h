// Loop devices over one file: two loops over the same file (by device and
// inode, whatever names were used to set them up) show the same bytes, each
// from its own offset. For what is in use, for what belongs to the system
// and for the claims of a write, they are one device.
#pragma once

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/system_view.h"

#include <optional>
#include <vector>

namespace platform::storage {

// The other loop devices of the view over the file that loop `loop` shows;
// none for a loop over a block device or for anything else.
std::vector<const BlockDevice*> FileSharers(const SystemView& view, const BlockDevice& loop);

// Bytes `file` of a file as loop `loop` over it shows them; none where the
// loop does not show them.
std::optional<ByteRange> FileRangeSeenBy(const ByteRange& file, const BlockDevice& loop);
// Bytes `range` of loop `from` as loop `to` over the same file shows them;
// none where `to` does not show them.
std::optional<ByteRange> FileRangeSeenBy(const BlockDevice& from, const ByteRange& range, const BlockDevice& to);

} // namespace platform::storage
