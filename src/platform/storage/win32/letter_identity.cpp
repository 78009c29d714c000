// A letter's card as the drive list finds it: the letter's volume and its
// disk opened for queries only, which needs no rights.
#include "platform/storage/win32/letter_identity.h"

#include "platform/storage/drives.h"
#include "platform/storage/win32/image_drives.h"

namespace platform::storage {

std::optional<DiskIdentity> LetterIdentity(char letter) {
    if (const ImageDrive* image = ImageDrives::Instance().ByLetter(letter)) {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        if (!GetFileAttributesExW(AsWide(image->path.c_str()), GetFileExInfoStandard, &data))
            return std::nullopt;
        const ULONGLONG bytes = (ULONGLONG{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        return DiskIdentity{image->diskNumber, bytes, {}};
    }
    const std::vector<int> disks = DisksOf(letter);
    if (disks.size() != 1)
        return std::nullopt;
    const auto number = static_cast<DWORD>(disks.front());
    const QueryHandle disk(DiskPath(number));
    if (disk.Get() == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const std::optional<DiskGeometry> geometry = GeometryOf(disk.Get());
    if (!geometry)
        return std::nullopt;
    // The disk that answers must be the one the volume named.
    const std::optional<DiskIdentity> identity = IdentityOf(disk.Get(), geometry->sizeBytes);
    if (!identity || identity->number != number)
        return std::nullopt;
    return identity;
}

} // namespace platform::storage
