// A letter's disk as the system tells it: the extents of the letter's
// volume, which opens only with an administrator's rights.
#include "platform/storage/letter_disk.h"

#include "platform/storage/storage.h"
#include "platform/text/wide_format.h"

namespace platform::storage {
namespace {

// "\\?\e:" is six characters; the buffer holds them and the terminator.
constexpr std::size_t kVolumePathSize = 7;

} // namespace

int DiskOfLetter(char letter) {
    char16_t path[kVolumePathSize];
    text::FormatBounded(path, kVolumePathSize, u"\\\\?\\%c:", letter);
    HANDLE volume = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                nullptr);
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

} // namespace platform::storage
