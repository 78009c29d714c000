// The file systems of a card that its user's desktop mounted when the card
// came in (under /media/USER or /run/media/USER): a run unmounts those
// before it writes over them. A mount anywhere else was made by someone on
// purpose and is left alone, and so is a device mounted there as well.
#pragma once

#include "platform/storage/linux/system_view.h"

#include <string>
#include <vector>

namespace platform::storage {

// The mount points of `device`, when it is mounted only in the desktop's
// places; empty when it is not mounted or also mounted elsewhere.
std::vector<std::string> DesktopMountsOf(const SystemView& view, const BlockDevice& device);

} // namespace platform::storage
