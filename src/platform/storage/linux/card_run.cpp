// A run on a Linux machine: the kept descriptors of the disk service, and
// the file systems the desktop mounted on the card, unmounted through the
// disk service before the run writes over them.
#include "platform/storage/card_run.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/linux/desktop_mounts.h"
#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/disk_service_open.h"
#include "platform/storage/linux/system_view.h"
#include "platform/storage/linux/udisks_client.h"

#include <algorithm>
#include <string>

namespace platform::storage {
namespace {

bool Overlaps(const ByteRange& range, const std::vector<WriteRange>& writes) {
    return std::any_of(writes.begin(), writes.end(),
                       [&](const WriteRange& write) { return range.Overlaps(write.offset, write.length); });
}

// Unmounts a device all of whose mounts are desktop mounts; one note per mount.
void UnmountDesktopMounts(const SystemView& view, const BlockDevice& device) {
    const std::vector<std::string> mountPoints = DesktopMountsOf(view, device);
    if (mountPoints.empty())
        return;
    udisks::Failure failure;
    const bool unmounted = udisks::Unmount(device.name, &failure);
    for (const std::string& mountPoint : mountPoints) {
        if (unmounted)
            ReportAccess(AccessNote::done, "unmounted /dev/" + device.name + " from " + mountPoint);
        else
            ReportAccess(AccessNote::reason, "could not unmount /dev/" + device.name + " from " + mountPoint + ": " +
                                                 udisks::Why(failure));
    }
}

} // namespace

CardRun::CardRun() { BeginRunDescriptors(); }

CardRun::~CardRun() { EndRunDescriptors(); }

void CardRun::PrepareWrites(int diskNumber, const std::vector<WriteRange>& writes) {
    const DiskNamespace& ns = DiskNamespace::Current();
    const Disk* disk = ns.FindDisk(diskNumber);
    if (disk == nullptr || disk->isImageFile || disk->holdsSystem)
        return;
    const SystemView view = ReadSystemView(ns.Root());
    for (const BlockDevice& device : view.devices) {
        const bool wholeDisk = device.name == disk->name;
        if (!wholeDisk && device.disk != disk->name)
            continue;
        if (Overlaps(ByteRange{wholeDisk ? 0 : device.start * 512, device.sectors * 512}, writes))
            UnmountDesktopMounts(view, device);
    }
}

} // namespace platform::storage
