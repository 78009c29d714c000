#include "platform/storage/write_targets.h"

#include "platform/storage/win32/disk_queries.h"
#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/system_calls.h"

#include <winioctl.h>

namespace platform::storage {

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
