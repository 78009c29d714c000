// The words that name one medium for as long as it stays in, and never
// another medium, even after a restart of the machine (CardFacts::medium):
// a block device's path with the kernel's disk sequence number and the
// boot's id, or an image file's device and inode. The drive list and a
// run's own open of the card both name it so, so that a run can tell the
// card it opened is the one a station saw come.
#pragma once

#include "platform/storage/linux/disk_namespace.h"

#include <string>

namespace platform::storage {

// The medium of `disk` with `identity` (as an open of it tells); empty
// where the kernel numbers no media or the boot has no id.
std::string MediumName(const Disk& disk, const DiskIdentity& identity);

} // namespace platform::storage
