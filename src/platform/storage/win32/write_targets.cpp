// What a run's writes would meet on Windows, asked when its plan is made,
// before any volume is locked: the disk that holds Windows, or any disk
// while the system cannot say which one does, and a card whose lock switch
// is on refuse every write. Whether another program keeps a volume of the
// card busy shows only when the run locks it (card_session.cpp), which
// happens before its first write. An image file standing for a card takes
// every write within it.
#include "platform/storage/write_targets.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/win32/disk_queries.h"
#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/system_calls.h"

#include <winioctl.h>

namespace platform::storage {

bool AreaCanBeWritten(int diskNumber, std::uint64_t /*offset*/, std::uint64_t /*length*/) {
    const auto disk = static_cast<DWORD>(diskNumber);
    if (ImageDrives::Instance().ByDisk(disk) != nullptr)
        return true;
    if (const std::string refused = SystemDiskRefusal(disk); !refused.empty()) {
        ReportAccess(AccessNote::reason, refused);
        return false;
    }
    if (CardIsReadOnly(diskNumber)) {
        ReportAccess(AccessNote::reason, "the card is write-protected (its lock switch is on): nothing is written");
        return false;
    }
    return true;
}

// The disk's driver answers from what the card reader reports; a disk that
// cannot be asked is left to its first write to tell.
bool CardIsReadOnly(int diskNumber) {
    const auto disk = static_cast<DWORD>(diskNumber);
    if (ImageDrives::Instance().ByDisk(disk) != nullptr)
        return false;
    const QueryHandle handle(DiskPath(disk));
    if (handle.Get() == INVALID_HANDLE_VALUE ||
        Windows().Control(handle.Get(), IOCTL_DISK_IS_WRITABLE, nullptr, 0, nullptr, 0, nullptr))
        return false;
    return ::GetLastError() == ERROR_WRITE_PROTECT;
}

} // namespace platform::storage
