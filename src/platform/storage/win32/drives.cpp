// The drive letters on Windows: the system's own volumes, each on the
// physical disk the system says, and the image drives, which take their
// letter over from any volume of the system. Asking a volume or disk for its
// extents, size and maker needs no rights, so the list shows even where the
// drive check (which opens the disk for reading) would be refused. A letter
// stands for a card only when its volume has media in it and lies on one
// disk of a size: an empty slot of a card reader still has its letter, of
// a removable drive, but no volume to ask (ERROR_NOT_READY).
#include "platform/storage/drives.h"

#include "platform/storage/storage.h"
#include "platform/storage/win32/disk_queries.h"
#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/system_calls.h"
#include "platform/text/wide_format.h"

#include <optional>

namespace platform::storage {
namespace {

std::string SectorsText(std::uint64_t bytes) { return std::to_string(bytes / 512) + " sectors"; }

std::string DescribeImage(const ImageDrive& image) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExW(AsWide(image.path.c_str()), GetFileExInfoStandard, &data);
    const std::uint64_t bytes = (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
    return std::string(1, image.letter) + ":  " + text::ToUtf8(image.path) + "  disk " +
           std::to_string(image.diskNumber) + "  " + SectorsText(bytes) + "  image file";
}

char Upper(char letter) { return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter; }

// A system volume with media in it, on one disk of a size.
struct SystemVolume {
    DWORD disk = 0;
    ULONGLONG sizeBytes = 0;
    std::string maker;
};

std::optional<SystemVolume> FindSystemVolume(char letter) {
    const char upper = Upper(letter);
    if (upper < 'D' || upper > 'Z' || Windows().DriveType(upper) == DRIVE_NO_ROOT_DIR)
        return std::nullopt;
    const auto extents = ExtentsOf(text::Format(u"\\\\?\\%c:", upper));
    if (!extents || extents->size() != 1)
        return std::nullopt;
    const DWORD number = extents->front().disk;
    const QueryHandle disk(DiskPath(number));
    const std::optional<DiskGeometry> geometry = GeometryOf(disk.Get());
    if (!geometry || geometry->sizeBytes == 0)
        return std::nullopt;
    return SystemVolume{number, geometry->sizeBytes, NamesOf(disk.Get()).maker};
}

std::string DescribeSystemVolume(char letter, const SystemVolume& volume) {
    std::string line = std::string(1, letter) + ":  " + text::ToUtf8(DiskPath(volume.disk)) + "  disk " +
                       std::to_string(volume.disk) + "  " + SectorsText(volume.sizeBytes);
    return volume.maker.empty() ? line : line + "  " + volume.maker;
}

} // namespace

// The system keeps its drives up to date itself; each description asks it afresh.
void RefreshDrives() {}

std::string DescribeDrive(char letter) {
    if (const ImageDrive* image = ImageDrives::Instance().ByLetter(letter))
        return DescribeImage(*image);
    const std::optional<SystemVolume> volume = FindSystemVolume(letter);
    return volume ? DescribeSystemVolume(Upper(letter), *volume) : std::string();
}

std::vector<std::string> DescribeDrives() {
    std::vector<std::string> lines;
    for (char letter = 'D'; letter <= 'Z'; ++letter)
        if (std::string line = DescribeDrive(letter); !line.empty())
            lines.push_back(line);
    return lines;
}

std::vector<int> DisksOf(char letter) {
    if (const ImageDrive* image = ImageDrives::Instance().ByLetter(letter))
        return {static_cast<int>(image->diskNumber)};
    if (const std::optional<SystemVolume> volume = FindSystemVolume(letter))
        return {static_cast<int>(volume->disk)};
    return {};
}

std::vector<char> CardLetters() {
    std::vector<char> letters;
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        if (ImageDrives::Instance().ByLetter(letter) != nullptr ||
            (Windows().DriveType(letter) == DRIVE_REMOVABLE && FindSystemVolume(letter)))
            letters.push_back(letter);
    }
    return OneLetterPerDisk(letters);
}

} // namespace platform::storage
