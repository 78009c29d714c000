// A letter's disk from the machine's own catalog of disks and volumes.
// Nothing of the card is opened: the rights to the volume's node are
// checked as they would apply to opening it, and a desktop user's right
// stands in the system's disk service.
#include "platform/storage/letter_disk.h"

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/disk_service_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::storage {

int DiskOfLetter(char letter) {
    DiskNamespace& ns = DiskNamespace::Current();
    ns.Refresh();  // a card may have come or gone since the drives were last read
    const Volume* volume = ns.FindVolume(letter);
    // A card that keeps its letter while it cannot be used has no disk to fuse.
    if (volume == nullptr || !volume->unusable.empty() || volume->extents.size() != 1)
        return -1;
    struct stat st {};
    if (::stat(volume->devicePath.c_str(), &st) != 0 || (!S_ISBLK(st.st_mode) && !S_ISREG(st.st_mode)))
        return -1;
    const bool mayOpen = ::faccessat(AT_FDCWD, volume->devicePath.c_str(), R_OK, AT_EACCESS) == 0 ||
                         ((errno == EACCES || errno == EPERM) && DiskServiceKnows(*volume));
    return mayOpen ? volume->extents.front().diskNumber : -1;
}

} // namespace platform::storage
