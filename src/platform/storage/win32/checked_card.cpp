#include "platform/storage/win32/checked_card.h"

#include "platform/storage/win32/disk_queries.h"
#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/run_disk.h"
#include "platform/storage/win32/system_calls.h"

namespace platform::storage {

void NoteCheckedCard(int diskNumber, std::uint64_t sizeBytes) {
    const auto disk = static_cast<DWORD>(diskNumber);
    // An image file standing for a card is opened by its path each time.
    if (ImageDrives::Instance().ByDisk(disk) != nullptr)
        return;
    SystemCalls& system = Windows();
    const HANDLE handle = system.Open(DiskPath(disk), 0, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return;
    if (const std::optional<DiskIdentity> identity = IdentityOf(handle, sizeBytes))
        RunDisk::Instance().RecordChecked(*identity);
    system.Close(handle);
}

} // namespace platform::storage
