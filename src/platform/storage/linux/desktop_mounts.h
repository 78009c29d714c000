// Whose a mounted file system is, told by where it is mounted: the one rule
// for what the desktop mounted, which a run may unmount, and for what
// belongs to the running system, whose disk is never a card.
//
// - Below /media or /run/media (/media/USER/LABEL, /run/media/USER/LABEL):
//   the desktop mounted it for its user when the card came in. A run that
//   writes over it unmounts it first (the window asks).
// - /mnt and anything below it, and /media or /run/media themselves: an
//   administrator mounted removable media there by hand, on purpose. The
//   card keeps its letter, but the mount is left alone: what is mounted
//   there stays in use, and a run that would write over it is refused
//   before its first write.
// - Anywhere else: a file system of the running system (its own, a snap's
//   squashfs, a container's). Its disk never gets a letter and is never
//   written.
#pragma once

#include "platform/storage/linux/system_view.h"

#include <string>
#include <vector>

namespace platform::storage {

enum class MountOwner {
    desktop,  // a run unmounts it before writing over it
    byHand,   // the operator's: in use, never unmounted by a run
    system,   // the running system's: its disk is never a card
};

MountOwner MountOwnerOf(const std::string& mountPoint);

// The mount points of `device`, when every one of them is the desktop's;
// empty when it is not mounted or is mounted somewhere else as well, which
// someone did on purpose.
std::vector<std::string> DesktopMountsOf(const SystemView& view, const BlockDevice& device);

} // namespace platform::storage
