#include "platform/storage/linux/write_preparation.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/linux/desktop_mounts.h"
#include "platform/storage/linux/in_use.h"
#include "platform/storage/linux/partitions_reached.h"
#include "platform/storage/linux/run_session.h"
#include "platform/storage/linux/udisks_client.h"
#include "platform/storage/linux/write_claims.h"
#include "platform/storage/storage.h"

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

namespace platform::storage {
namespace {

// The card's whole-disk device and those of its partitions that the
// writes reach.
std::vector<const BlockDevice*> DevicesReached(const SystemView& view, const Disk& disk,
                                               const std::vector<WriteRange>& writes) {
    std::set<const BlockDevice*> partitions;
    for (const WriteRange& write : writes)
        for (const BlockDevice* partition : ReachedBy(view, disk.name, write.offset, write.length).partitions)
            partitions.insert(partition);
    // In the view's order, which is the order they are unmounted and told in.
    std::vector<const BlockDevice*> reached;
    for (const BlockDevice& device : view.devices)
        if ((device.name == disk.name && !writes.empty()) || partitions.count(&device) > 0)
            reached.push_back(&device);
    return reached;
}

// Unmounts the desktop's mount of a device: through the disk service, which
// keeps its own record of the mounts it made; where no service answers,
// directly, as root may (the window asked the operator first, as it does
// before the service's unmount). Never forced and never lazy: a file system
// that something still uses stays mounted, and the run is refused with the
// system's reason. Empty when done, else why not.
std::string Unmount(const SystemView& view, const DesktopMount& mount) {
    const std::string node = "/dev/" + mount.device->name;
    udisks::Failure failure;
    if (udisks::Unmount(mount.device->name, &failure))
        return {};
    if (!failure.serviceMissing)
        return "could not unmount " + node + " from " + mount.mountPoints.front() + ": " + udisks::Why(failure);
    // The latest mount first: it may hide an earlier one on the same place.
    for (auto mountPoint = mount.mountPoints.rbegin(); mountPoint != mount.mountPoints.rend(); ++mountPoint) {
        if (::umount2(UnderRoot(view.root, *mountPoint).c_str(), UMOUNT_NOFOLLOW) == 0)
            continue;
        // Without the rights of root, only the disk service could have done it.
        const std::string why = errno == EPERM ? udisks::Why(failure) : std::strerror(errno);
        return "could not unmount " + node + " from " + *mountPoint + ": " + why;
    }
    return {};
}

// What of the card a write lands on that is in use, as the operator reads
// it; a device seen only through another name of the card is named by
// the card.
std::string WhatIsInUse(const SystemView& view, const Disk& disk, const WriteRange& write) {
    for (const BlockDevice* device : DevicesReached(view, disk, {write}))
        if (const std::string use = UseOf(view, device->name); !use.empty())
            return "/dev/" + device->name + " is in use: " + use;
    return disk.devicePath + " is in use where the run writes";
}

// Whether a write may go as far as anything can tell before it: what it
// lands on is not in use, and can be claimed as the write itself will claim
// it (write_claims.h); the claim is let go again at once.
std::string WhyNotWritable(RunSession& run, const Disk& disk, const WriteRange& write) {
    const SystemView& view = run.WriteView(DiskNamespace::Current().Root(), disk);
    const std::vector<ByteRange> inUse = InUseRanges(disk, view);
    if (std::any_of(inUse.begin(), inUse.end(),
                    [&](const ByteRange& range) { return range.Overlaps(write.offset, write.length); }))
        return WhatIsInUse(view, disk, write);
    WriteClaims claims;
    const std::uint32_t refused = claims.Claim(&run, view, disk, write.offset, write.length);
    if (refused == ERROR_SHARING_VIOLATION)
        return claims.BusyDevice() + " is held by another program";
    if (refused != 0)
        return "could not claim " + claims.BusyDevice() + " for the run";
    return {};
}

} // namespace

std::vector<DesktopMount> DesktopMountsReached(const SystemView& view, const Disk& disk,
                                               const std::vector<WriteRange>& writes) {
    std::vector<DesktopMount> found;
    if (disk.isImageFile || disk.holdsSystem)
        return found;
    for (const BlockDevice* device : DevicesReached(view, disk, writes))
        if (std::vector<std::string> mountPoints = DesktopMountsOf(view, *device); !mountPoints.empty())
            found.push_back(DesktopMount{device, std::move(mountPoints)});
    return found;
}

std::string PrepareCardForWrites(RunSession& run, const Disk& disk, const std::vector<WriteRange>& writes) {
    const SystemView view = ReadSystemView(DiskNamespace::Current().Root());
    for (const DesktopMount& mount : DesktopMountsReached(view, disk, writes)) {
        if (const std::string why = Unmount(view, mount); !why.empty())
            return why;
        for (const std::string& mountPoint : mount.mountPoints)
            ReportAccess(AccessNote::done, "unmounted /dev/" + mount.device->name + " from " + mountPoint);
    }
    for (const WriteRange& write : writes)
        if (const std::string why = WhyNotWritable(run, disk, write); !why.empty())
            return why;
    return {};
}

} // namespace platform::storage
