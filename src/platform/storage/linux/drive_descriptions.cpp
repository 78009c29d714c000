#include "platform/storage/linux/drive_descriptions.h"

#include <algorithm>
#include <filesystem>

namespace platform::storage {
namespace {

// The folders where udev names a device by what it is rather than by the
// order it came in, most telling first.
constexpr const char* kStableFolders[] = {"/dev/disk/by-id", "/dev/disk/by-path"};

// A name of the device that stays the same while the card is plugged in,
// and the next time it is: the first link to it in those folders; empty
// where there is none (no udev runs, or a loop device).
std::string StablePath(const std::string& root, const std::string& devicePath) {
    std::error_code error;
    for (const char* folder : kStableFolders) {
        std::vector<std::string> links;
        for (const auto& entry : std::filesystem::directory_iterator(UnderRoot(root, folder), error))
            if (std::filesystem::canonical(entry.path(), error) == devicePath && !error)
                links.push_back(entry.path().string());
        if (!links.empty())
            return *std::min_element(links.begin(), links.end());
    }
    return {};
}

} // namespace

std::string DescribeDrive(const DiskNamespace& ns, char letter) {
    const Volume* volume = ns.FindVolume(letter);
    if (volume == nullptr)
        return {};
    std::string line = std::string(1, volume->letter) + ":  " + volume->devicePath;
    if (const std::string stable = StablePath(ns.Root(), volume->devicePath); !stable.empty())
        line += "  " + stable;
    if (!volume->unusable.empty())
        return line + "  " + volume->unusable;
    if (volume->extents.empty())
        return {};
    if (volume->extents.size() > 1) {
        std::uint64_t bytes = 0;
        line += "  disks";
        for (const Extent& extent : volume->extents) {
            line += (&extent == &volume->extents.front() ? " " : ", ") + std::to_string(extent.diskNumber);
            bytes += extent.range.length;
        }
        return line + "  volume of " + std::to_string(bytes / 512) + " sectors";
    }
    const Disk* disk = ns.FindDisk(volume->extents.front().diskNumber);
    if (disk == nullptr)
        return line;
    line += "  disk " + std::to_string(disk->number) + "  " + std::to_string(disk->sizeBytes / 512) + " sectors";
    std::string maker = disk->vendor;
    if (!disk->model.empty())
        maker += (maker.empty() ? "" : " ") + disk->model;
    if (disk->isImageFile)
        maker = "image file";
    else if (!disk->backingFile.empty())
        maker = "loop device of " + disk->backingFile;
    return maker.empty() ? line : line + "  " + maker;
}

std::vector<std::string> DescribeDrives(const DiskNamespace& ns) {
    std::vector<std::string> lines;
    for (const Volume& volume : ns.Volumes())
        lines.push_back(DescribeDrive(ns, volume.letter));
    return lines;
}

} // namespace platform::storage
