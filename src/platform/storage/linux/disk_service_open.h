// Opening the card through the system's disk service when the process has
// no rights to its device node (a desktop user, not root). The descriptor
// the service hands over is used exactly as a directly opened one.
//
// A run asks for its card once (card_session.h), with everything its
// transfers and claims need, so that polkit asks the operator once per run.
#pragma once

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/fd_device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::storage {

// The whole-disk device of disk in mode, always direct (O_DIRECT); nullptr
// with *error set: ERROR_ACCESS_DENIED when the service is missing or its
// policy refuses (the reason reported as an access note), else
// ERROR_SHARING_VIOLATION for an exclusive open (something holds the disk)
// and ERROR_GEN_FAILURE for another.
std::unique_ptr<FdDevice> OpenThroughDiskService(const Disk& disk, const OpenMode& mode, std::uint32_t* error);

// An exclusive claim on block device `name` (a partition of the card, or
// what lies beneath a loop device) for a write: a descriptor for the caller
// to close, or -1 with errno EBUSY (in use) or EACCES (refused; the reason
// reported).
int ClaimThroughDiskService(const std::string& name);

// Whether the disk service lists the device of a volume the process may
// not open itself, as the drive check asks before it opens the card
// through the service; when not, the reason is reported as an access note.
bool DiskServiceKnows(const Volume& volume);

} // namespace platform::storage
