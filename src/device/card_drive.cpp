#include "device/card_drive.h"

#include "engine/card_layout.h"
#include "platform/storage/checked_card.h"
#include "platform/storage/storage.h"
#include "platform/text/wide_format.h"

#include <climits>

namespace device {

namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
// "\\?\e:" is six characters; the buffer holds them and the terminator.
constexpr std::size_t kVolumePathSize = 7;
// "\\.\PhysicalDrive" and every digit of any disk number, with the terminator.
constexpr std::size_t kDiskPathSize = 32;

} // namespace

int DiskNumberOfLetter(char letter) {
    char16_t path[kVolumePathSize];
    platform::text::FormatBounded(path, kVolumePathSize, u"\\\\?\\%c:", letter);
    HANDLE volume = CreateFileW(path, GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return -1;
    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                                    sizeof extents, &returned, nullptr);
    CloseHandle(volume);
    if (!ok || extents.NumberOfDiskExtents < 1)
        return -1;
    return static_cast<int>(extents.Extents[0].DiskNumber);
}

ULONGLONG DiskSectorsOf(int diskNumber) {
    char16_t path[kDiskPathSize];
    platform::text::FormatBounded(path, kDiskPathSize, u"\\\\.\\PhysicalDrive%d", diskNumber);
    HANDLE disk = CreateFileW(path, GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    if (disk == INVALID_HANDLE_VALUE)
        return 0;
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry,
                                    &returned, nullptr);
    CloseHandle(disk);
    // A size of 0 (an empty card reader) is no card: the query failed. A
    // disk of other than 512-byte sectors (4096 on a 4Kn device) takes none
    // of the tool's 512-byte transfers: it is refused here, not mid-run.
    const ULONGLONG sectors = static_cast<ULONGLONG>(geometry.DiskSize.QuadPart) >> 9;
    if (!ok || geometry.Geometry.BytesPerSector != engine::kSectorSize)
        return 0;
    return sectors;
}

std::u16string SectorCountText(ULONGLONG sectors) {
    if (sectors <= static_cast<ULONGLONG>(INT_MAX))
        return platform::text::FromUtf8(std::to_string(static_cast<int>(sectors)) + " sectors");
    return platform::text::FromUtf8(std::to_string(sectors) + " sectors");
}

CheckedDrive CheckCardDrive(std::optional<char> letter) {
    CheckedDrive checked;
    if (!letter) {
        checked.refusal = u"Choose SDMMC card drive";
        return checked;
    }
    checked.diskNumber = DiskNumberOfLetter(static_cast<char>(*letter - 'A' + 'a'));
    if (checked.diskNumber == -1) {
        checked.refusal = u"Can't read physical drive name";
        checked.unknownCard = true;
        return checked;
    }
    checked.sectors = DiskSectorsOf(checked.diskNumber);
    if (checked.sectors == 0) {
        checked.refusal = u"Can not get whole sector size";
        checked.unknownCard = true;
        return checked;
    }
    // What the run will write to, however long the operator takes to start it.
    platform::storage::NoteCheckedCard(checked.diskNumber, checked.sectors * engine::kSectorSize);
    checked.totalSectors = RunSectorCount(checked.sectors);
    if (checked.totalSectors > engine::kMaxCardSectors)
        checked.refusal = u"This drive may not be a T-flash Storage";
    return checked;
}

} // namespace device
