// What --list-drives and the drive list's tips say about each letter.
#pragma once

#include "platform/storage/linux/disk_namespace.h"

#include <string>
#include <vector>

namespace platform::storage {

// One line for a drive letter: the letter, the device or file, the disk
// number, the disk's size in sectors, and vendor and model (or what stands
// behind a loop device or an image file). Empty when the letter has no
// volume.
std::string DescribeDrive(const DiskNamespace& ns, char letter);
// One line per letter.
std::vector<std::string> DescribeDrives(const DiskNamespace& ns);

} // namespace platform::storage
