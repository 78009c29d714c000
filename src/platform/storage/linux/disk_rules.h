// The rules that decide, from what the system says (SystemView), which
// devices are physical disks, which disk holds the running system, which can
// be cards, and which byte ranges of a disk are in use by the system.
#pragma once

#include "platform/storage/linux/system_view.h"

#include <set>
#include <string>
#include <vector>

namespace platform::storage {

struct ByteRange;

// Orders kernel names as a person would: loop2 before loop10.
bool NaturalLess(const std::string& a, const std::string& b);

// A whole device that counts as a physical disk: not a stacked volume (device
// mapper, md), not an optical or floppy drive, and for a loop device only
// while it has a backing file.
bool CountsAsDisk(const BlockDevice& device);

// A disk whose media can be a card: a writable loop device with a backing
// file, a removable or USB-attached device, or an SD card in an MMC slot
// (soldered eMMC reports "MMC" and is not a card unless it calls itself
// removable). A loop device over a block device is another name for it and
// can be a card only where the disk beneath can.
bool CanBeCard(const SystemView& view, const BlockDevice& device);

// The whole disks that device `name` lies on: itself for a disk, its disk
// for a partition, the disks below every layer of a stacked volume (the
// members of an md array for its partitions too), and for a loop device
// over a block device the disks of that device as well.
std::vector<std::string> UnderlyingDisks(const SystemView& view, const std::string& name);

// The partitions (or whole disks) a stacked volume is made of; the device
// itself when it is not stacked.
std::vector<const BlockDevice*> Components(const SystemView& view, const std::string& name);

// The disk that holds the root file system: from the mount table's "/", or
// where that names no block device, from the device "/" lies on; empty when
// it cannot be told (a root on no block device).
std::string RootDisk(const SystemView& view);

// The disks holding a mounted file system of the system (desktop_mounts.h
// says which mounts are the system's), swap or one of the system's
// directories, and the loop devices set up over any part of them.
std::set<std::string> SystemDisks(const SystemView& view);

// Why disk `diskName` (a card that had a letter) is no longer usable, as
// the operator reads it: "in use: /dev/sdb1 mounted at /x", or as swap, or
// held by a stacked device (in_use.h), or the same of a loop device set up
// over its bytes; "not a card" when nothing of it is in use.
std::string WhyNotUsable(const SystemView& view, const std::string& diskName);

// The byte ranges of disk `name` that are in use (in_use.h): the whole disk when the
// disk itself is, else each partition that is; with what loop devices over
// the disk use of it, and for a loop device over a block device, what is in
// use of the part of that device it shows.
std::vector<ByteRange> InUseRanges(const SystemView& view, const std::string& diskName);

} // namespace platform::storage
