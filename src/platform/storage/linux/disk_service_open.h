// Opening the card through the system's disk service when the process has
// no rights to its device node (a desktop user, not root). The descriptor
// the service hands over is used exactly as a directly opened one.
//
// During a fusing run (CardRun) the first such open of a disk asks for
// reading and writing, and, when nothing of the card is in use, for the
// whole card exclusively (O_EXCL): that one descriptor then also stands for
// the claims each write makes on the partitions it lands on, and nothing
// can mount the card while the run lasts. Every later open or claim of the
// run gets a duplicate of a kept descriptor, so polkit asks the operator
// once per run. Kept descriptors are dropped when the run ends, or when
// the device node no longer names the same device (the card went away).
#pragma once

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/fd_device.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform::storage {

// The whole-disk device of disk, direct (O_DIRECT); nullptr with *error set
// (ERROR_ACCESS_DENIED) when the service is missing or refuses, and the
// reason reported as an access note.
std::unique_ptr<FdDevice> OpenThroughDiskService(const Disk& disk, bool forWrite, std::uint32_t* error);

// An exclusive claim on block device `name` (the disk, one of its
// partitions, or what lies beneath a loop device) for a write to disk: a
// descriptor for the caller to close when the write is done, or -1 with
// errno EBUSY (in use) or EACCES (refused; the reason reported).
int ClaimThroughDiskService(const Disk& disk, const std::string& name);

// A volume the process may not open itself, for its extents only: it opens
// when the disk service lists its device. Reads and writes are refused.
std::unique_ptr<RawDevice> VolumeThroughDiskService(const Volume& volume, std::uint32_t* error);

// The run's kept descriptors: from BeginRunDescriptors to EndRunDescriptors.
void BeginRunDescriptors();
void EndRunDescriptors();

} // namespace platform::storage
