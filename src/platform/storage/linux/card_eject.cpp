// Ejecting on Linux goes through the disk service (UDisks2): the card's
// block device names its drive, which is ejected and powered off where it
// can be. Card files and loop devices are left as they are, and without the
// service nothing is done.
#include "platform/storage/card_eject.h"

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/udisks_client.h"

namespace platform::storage {

Ejection EjectCard(char letter) {
    const DiskNamespace& ns = DiskNamespace::Current();
    const Volume* volume = ns.FindVolume(letter);
    if (volume == nullptr || volume->extents.size() != 1)
        return {};
    const Disk* disk = ns.FindDisk(volume->extents.front().diskNumber);
    if (disk == nullptr || disk->isImageFile || !disk->backingFile.empty())
        return {};
    return udisks::EjectDriveOf(disk->name);
}

} // namespace platform::storage
