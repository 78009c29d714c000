// Opening the card through the system's disk service when the process has
// no rights to its device node (a desktop user, not root). The descriptor
// the service hands over is used exactly as a directly opened one.
//
// During a fusing run (CardRun) the first such open of a disk asks for
// reading and writing and its descriptor is kept; every later open of the
// run gets a duplicate of it, so polkit asks the operator once per run. The
// kept descriptor is dropped when the run ends, or when the device node no
// longer names the same device (the card went away).
#pragma once

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/fd_device.h"

#include <cstdint>
#include <memory>

namespace platform::storage {

// The whole-disk device of disk, direct (O_DIRECT); nullptr with *error set
// (ERROR_ACCESS_DENIED) when the service is missing or refuses, and the
// reason reported as an access note.
std::unique_ptr<FdDevice> OpenThroughDiskService(const Disk& disk, bool forWrite, std::uint32_t* error);

// A volume the process may not open itself, for its extents only: it opens
// when the disk service lists its device. Reads and writes are refused.
std::unique_ptr<RawDevice> VolumeThroughDiskService(const Volume& volume, std::uint32_t* error);

// The run's kept descriptors: from BeginRunDescriptors to EndRunDescriptors.
void BeginRunDescriptors();
void EndRunDescriptors();

} // namespace platform::storage
