// Ejecting on Windows, as the system's "Eject" does: every volume of the
// card, with a letter or without, is locked and dismounted (volume_locks.h:
// a lock refused by the indexer or a virus scanner holding the volume a
// moment is tried again for a few seconds), and the card reader is told to
// let go of the medium. Until then the system may still have writes of its
// own for the card, so any step refused leaves the card in with the reason.
// An image drive has nothing to eject.
#include "platform/storage/card_eject.h"

#include "platform/storage/drives.h"
#include "platform/storage/win32/disk_queries.h"
#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/system_calls.h"
#include "platform/storage/win32/system_reason.h"
#include "platform/storage/win32/volume_locks.h"

#include <winioctl.h>

namespace platform::storage {

namespace {

// Allows the medium's removal and ejects it, through the card's disk.
std::string EjectMedium(DWORD disk) {
    SystemCalls& system = Windows();
    const HANDLE handle = system.Open(DiskPath(disk), GENERIC_READ, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return "the card's disk could not be opened " + SystemReason(::GetLastError());
    PREVENT_MEDIA_REMOVAL allow{FALSE};
    std::string refused;
    if (!system.Control(handle, IOCTL_STORAGE_MEDIA_REMOVAL, &allow, sizeof allow, nullptr, 0, nullptr) ||
        !system.Control(handle, IOCTL_STORAGE_EJECT_MEDIA, nullptr, 0, nullptr, 0, nullptr))
        refused = "the card reader did not let go of the medium " + SystemReason(::GetLastError());
    system.Close(handle);
    return refused;
}

} // namespace

Ejection EjectCard(char letter) {
    if (ImageDrives::Instance().ByLetter(letter) != nullptr)
        return {};
    const std::vector<int> disks = DisksOf(letter);
    if (disks.empty())
        return {"", "the card's volume " + std::string(1, letter) + ": is no longer there"};
    const auto disk = static_cast<DWORD>(disks.front());
    // Held until the medium is out: nothing mounts a volume again meanwhile.
    VolumeLocks locks;
    if (std::string refused = locks.LockForRun(disk, {WriteRange{0, ~ULONGLONG{0}}}); !refused.empty())
        return {"", refused};
    if (std::string refused = EjectMedium(disk); !refused.empty())
        return {"", refused};
    return {"ejected", ""};
}

} // namespace platform::storage
