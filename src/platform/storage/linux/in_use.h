// What "in use" means for a block device of a card: the one rule that the
// drive list's reasons, the run's plan, the session's preparation and the
// write guard all ask. A device is in use while a file system on it is
// mounted (anywhere: the desktop's mounts too, until a run unmounts them),
// while it serves as swap, and while anything is stacked on it (an open
// LUKS mapping, a logical volume, an md array), mounted or not.
#pragma once

#include "platform/storage/linux/system_view.h"

#include <string>

namespace platform::storage {

// How block device `name` is in use, as the operator reads it ("mounted at
// /media/card", "as swap", "held by dm-0"); empty when it is not.
std::string UseOf(const SystemView& view, const std::string& name);

} // namespace platform::storage
