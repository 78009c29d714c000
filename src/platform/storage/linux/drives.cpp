// The drive letters of this Linux machine: the disk namespace read from "/".
#include "platform/storage/drives.h"

#include "platform/storage/linux/drive_descriptions.h"
#include "platform/storage/linux/system_view.h"

#include <sys/stat.h>

#include <filesystem>

namespace platform::storage {

std::string AddImageDrive(char letter, const std::string& path) {
    return DiskNamespace::Current().AddImageDrive(letter, path);
}

void RefreshDrives() { DiskNamespace::Current().Refresh(); }

std::string DescribeDrive(char letter) { return DescribeDrive(DiskNamespace::Current(), letter); }

std::vector<std::string> DescribeDrives() { return DescribeDrives(DiskNamespace::Current()); }

std::optional<char> LetterOfDevice(const std::string& path) {
    std::error_code error;
    // Symlinks such as /dev/disk/by-id links are resolved first, so any name of the device can
    // match a stored devicePath; a path that does not exist gives nullopt.
    const std::string device = std::filesystem::canonical(path, error).string();
    if (error)
        return std::nullopt;
    const DiskNamespace& ns = DiskNamespace::Current();
    // A volume's own device is matched before the disks beneath volumes, so a partition path gets
    // its partition's letter and a whole-disk path gets the first volume with an extent on that
    // disk.
    for (const Volume& volume : ns.Volumes())
        if (volume.devicePath == device)
            return volume.letter;
    for (const Volume& volume : ns.Volumes())
        for (const Extent& extent : volume.extents)
            if (const Disk* disk = ns.FindDisk(extent.diskNumber); disk != nullptr && disk->devicePath == device)
                return volume.letter;
    return std::nullopt;
}

std::vector<std::string> LoopDevicesOverFile(const std::string& path) {
    struct stat st {};
    // Only regular files are looked up; a missing path, a directory or a device node gives an
    // empty list.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    std::vector<std::string> devices;
    // Loop devices are matched by the file's device and inode numbers, so one set up through
    // another path or hard link to the same file is found too.
    for (const std::string& loop : LoopDevicesOf(ReadImageFileView("/", st.st_dev, st.st_ino), st.st_dev, st.st_ino))
        devices.push_back("/dev/" + loop);
    return devices;
}

std::vector<int> DisksOf(char letter) {
    std::vector<int> disks;
    // One disk number per extent, in the volume's extent order: several for a volume spanning
    // disks, none for an unknown letter.
    if (const Volume* volume = DiskNamespace::Current().FindVolume(letter))
        for (const Extent& extent : volume->extents)
            disks.push_back(extent.diskNumber);
    return disks;
}

// Letters go only to volumes of disks that can be cards.
std::vector<char> CardLetters() {
    std::vector<char> letters;
    // A volume gets a letter here only while its unusable reason is empty; the rest go through
    // OneLetterPerDisk.
    for (const Volume& volume : DiskNamespace::Current().Volumes())
        if (volume.unusable.empty())
            letters.push_back(volume.letter);
    return OneLetterPerDisk(letters);
}

} // namespace platform::storage
