// What a write would meet, asked before the run: the same view of the
// system that every write is checked against (RunSession::WriteView,
// which a run reads again only when the system's tables changed), less the
// desktop's mounts of the card, which the run unmounts before it writes;
// and, where this process may open the card's nodes itself, an exclusive
// open of each partition the range lands on, which fails for one held by
// something the view cannot show (a mount in another namespace). Where it
// may not, such a partition is refused at the write itself. The run's own
// exclusive open of the whole card is not something else holding it.
#include "platform/storage/linux/write_targets.h"
#include "platform/storage/write_targets.h"

#include "platform/storage/linux/desktop_mounts.h"
#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/partitions_reached.h"
#include "platform/storage/linux/run_session.h"
#include "platform/storage/linux/system_view.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <set>

namespace platform::storage {
namespace {

// The partitions of the disk that bytes [offset, offset + length) land on
// (the disk itself when it has none), but those the run unmounts: none of
// them may be held by anything else.
bool HeldElsewhere(const SystemView& view, const Disk& disk, const std::set<std::string>& unmounted,
                   std::uint64_t offset, std::uint64_t length) {
    const PartitionsReached reached = ReachedBy(view, disk.name, offset, length);
    std::vector<std::string> targets;
    for (const BlockDevice* partition : reached.partitions)
        targets.push_back(partition->name);
    if (!reached.partitioned)
        targets.push_back(disk.name);
    for (const std::string& name : targets) {
        if (unmounted.count(name) > 0)
            continue;
        const int fd = ::open(UnderRoot(view.root, "/dev/" + name).c_str(), O_RDONLY | O_EXCL | O_CLOEXEC | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
        else if (errno == EBUSY)
            return true;
    }
    return false;
}

} // namespace

bool AreaCanBeWritten(RunSession& run, int diskNumber, std::uint64_t offset, std::uint64_t length) {
    DiskNamespace& ns = DiskNamespace::Current();
    const Disk* disk = ns.FindDisk(diskNumber);
    if (disk == nullptr)
        return true;  // the card went; its transfers say so
    if (disk->holdsSystem)
        return false;
    // A copy: the desktop's mounts come out of it below.
    SystemView view = run.WriteView(ns.Root(), *disk);
    std::set<std::string> unmounted;
    if (!disk->isImageFile) {
        if (const BlockDevice* device = view.Find(disk->name); device != nullptr && device->readOnly)
            return false;
        for (const BlockDevice& device : view.devices)
            if ((device.name == disk->name || device.disk == disk->name) && !DesktopMountsOf(view, device).empty())
                unmounted.insert(device.name);
        std::erase_if(view.mounts, [&](const MountEntry& mount) {
            const BlockDevice* device = view.DeviceOf(mount);
            return device != nullptr && unmounted.count(device->name) > 0;
        });
    }
    const std::vector<ByteRange> inUse = InUseRanges(*disk, view);
    if (std::any_of(inUse.begin(), inUse.end(), [&](const ByteRange& range) { return range.Overlaps(offset, length); }))
        return false;
    // Where the run's own open claims the whole disk, nothing else holds any
    // part of it, and that open is what an exclusive open here would meet.
    if (disk->isImageFile || run.ClaimsWholeDisk(*disk))
        return true;
    return !HeldElsewhere(view, *disk, unmounted, offset, length);
}

bool CardIsReadOnly(int diskNumber) {
    DiskNamespace& ns = DiskNamespace::Current();
    const Disk* disk = ns.FindDisk(diskNumber);
    if (disk == nullptr || disk->isImageFile)
        return false;
    const SystemView view = ReadWriteView(ns.Root(), *disk);
    const BlockDevice* device = view.Find(disk->name);
    return device != nullptr && device->readOnly;
}

} // namespace platform::storage
