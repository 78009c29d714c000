#include "device/disk_sectors.h"

#include "device/diagnostic_output.h"
#include "engine/card_layout.h"
#include "platform/classlib/cstring.h"
#include "platform/storage/error_text.h"
#include "platform/storage/storage.h"
#include "platform/storage/write_targets.h"

namespace device {

namespace {

using engine::kSectorSize;

CString PhysicalDrivePath(int diskNumber) {
    CString path;
    path.Format(u"\\\\.\\PhysicalDrive%d", diskNumber);
    return path;
}

// The sector's byte offset on the disk, 64 bits wide.
LARGE_INTEGER ByteOffset(DWORD sector) {
    LARGE_INTEGER offset;
    offset.LowPart = sector << 9;
    offset.HighPart = static_cast<LONG>(sector >> 23);
    return offset;
}

void PrintSystemError(DWORD error) { PrintDiagnostic(platform::storage::TransferErrorText(error).c_str()); }

} // namespace

bool AreaMayBeWritten(int diskNumber, std::uint32_t first, std::uint64_t sectors) {
    return MayWriteDisk(diskNumber) &&
           platform::storage::AreaCanBeWritten(diskNumber, std::uint64_t{first} * kSectorSize, sectors * kSectorSize);
}

int ReadDiskSectors(int diskNumber, DWORD sector, DWORD count, BYTE* buffer) {
    const HANDLE disk = CreateFileW(PhysicalDrivePath(diskNumber), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING, nullptr);
    if (disk == INVALID_HANDLE_VALUE)
        return 0;
    const DWORD bytes = count * kSectorSize;
    DWORD bytesRead = 0;
    const bool done = SetFilePointerEx(disk, ByteOffset(sector), nullptr, FILE_BEGIN) &&
                      ReadFile(disk, buffer, bytes, &bytesRead, nullptr);
    if (!done)
        PrintSystemError(GetLastError());
    CloseHandle(disk);
    return done && bytesRead == bytes ? 1 : 0;
}

SectorWrite WriteDiskSectors(int diskNumber, DWORD sector, DWORD count, const BYTE* buffer) {
    if (!MayWriteDisk(diskNumber))
        return {};
    const HANDLE disk = CreateFileW(PhysicalDrivePath(diskNumber), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (disk == INVALID_HANDLE_VALUE)
        return {false, 0, GetLastError()};
    DWORD bytesWritten = 0;
    const bool done = SetFilePointerEx(disk, ByteOffset(sector), nullptr, FILE_BEGIN) &&
                      WriteFile(disk, buffer, count * kSectorSize, &bytesWritten, nullptr);
    const DWORD error = done ? 0 : GetLastError();
    if (!done)
        PrintSystemError(error);
    CloseHandle(disk);
    return {done, done ? bytesWritten / kSectorSize : 0, error};
}

std::u16string ShortWriteMessage(DWORD sectorsWritten) {
    CString copied;
    copied.Format(u"%d sectors", static_cast<int>(sectorsWritten));
    return (CString(u"Only copy ") + copied).Str();
}

} // namespace device
