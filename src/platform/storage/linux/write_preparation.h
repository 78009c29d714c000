// What a run does to its card between its plan and its first write, and
// the one place that decides whether the writes may begin: the file systems
// the desktop mounted where the writes land are unmounted, and then every
// write is asked what it would meet (what is in use, what another program
// holds). The first that fails refuses the run whole, with nothing written,
// and says why: which device and mount point, and the system's reason (the
// errno text) or the disk service's error.
#pragma once

#include "platform/storage/card_session.h"
#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/system_view.h"

#include <string>
#include <vector>

namespace platform::storage {

class RunSession;

// The mount points of one device of the card that the desktop mounted.
struct DesktopMount {
    const BlockDevice* device;
    std::vector<std::string> mountPoints;
};

// The desktop's mounts (desktop_mounts.h) of the devices of card `disk`
// that the writes reach. None for an image file, which no desktop mounted,
// or for a disk that holds the system, which is never written.
std::vector<DesktopMount> DesktopMountsReached(const SystemView& view, const Disk& disk,
                                               const std::vector<WriteRange>& writes);

// Unmounts what DesktopMountsReached names and checks every write; empty
// when the writes may begin, else why not. What was unmounted is reported
// as an access note. run is the session that will write.
std::string PrepareCardForWrites(RunSession& run, const Disk& disk, const std::vector<WriteRange>& writes);

} // namespace platform::storage
