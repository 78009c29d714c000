// The drive letters of this Linux machine: the disk namespace read from "/".
#include "platform/storage/drives.h"

#include "platform/storage/linux/disk_namespace.h"

namespace platform::storage {

std::string AddImageDrive(char letter, const std::string& path) {
    return DiskNamespace::Current().AddImageDrive(letter, path);
}

void RefreshDrives() { DiskNamespace::Current().Refresh(); }

std::string DescribeDrive(char letter) { return DescribeDrive(DiskNamespace::Current(), letter); }

std::vector<std::string> DescribeDrives() { return DescribeDrives(DiskNamespace::Current()); }

std::vector<int> DisksOf(char letter) {
    std::vector<int> disks;
    if (const Volume* volume = DiskNamespace::Current().FindVolume(letter))
        for (const Extent& extent : volume->extents)
            disks.push_back(extent.diskNumber);
    return disks;
}

// Letters go only to volumes of disks that can be cards.
std::vector<char> CardLetters() {
    std::vector<char> letters;
    for (const Volume& volume : DiskNamespace::Current().Volumes())
        letters.push_back(volume.letter);
    return OneLetterPerDisk(letters);
}

} // namespace platform::storage
