// A card's facts on Linux: the disk namespace's disk, and what sysfs adds.
// A USB reader's serial lies on the USB device, some levels above the disk;
// an SD/MMC card's CID and serial on the card's own device. An insertion is
// the block device with the kernel's disk sequence number, which every new
// medium (and every loop device attached or detached) gets anew. The number
// is asked of an open of the device itself, so that it is the medium the
// open reaches, and must be the one read with the drives: a disk whose
// number has changed since (a card pulled, a loop device detached) is not
// described, so that what is gone is never taken for a new insertion: the
// change raises an event of its own, and the drives are read again.
#include "platform/storage/card_facts.h"

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/fd_device.h"
#include "platform/storage/linux/medium_name.h"
#include "platform/storage/linux/system_view.h"
#include "platform/storage/storage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <fstream>

namespace platform::storage {
namespace {

std::string ReadLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n'))
        line.pop_back();
    return line;
}

// The nearest "serial" from the disk's device upward through its parents.
std::string SerialAbove(const std::filesystem::path& device) {
    std::error_code error;
    std::filesystem::path dir = std::filesystem::canonical(device, error);
    for (int level = 0; !error && level < 8 && dir.has_relative_path(); ++level, dir = dir.parent_path())
        if (std::string serial = ReadLine(dir / "serial"); !serial.empty())
            return serial;
    return {};
}

// The disk's identity as an open of its device tells it now: the medium's
// number asked before and after its size, so that a medium pulled or put in
// meanwhile, or a device left without one, gives none. Where this process
// may not open the device (a desktop user's run opens it through the
// system's disk service), sysfs tells the number instead.
std::optional<DiskIdentity> PresentIdentity(const std::string& root, const Disk& disk) {
    std::uint32_t error = 0;
    const std::unique_ptr<FdDevice> device = FdDevice::Open(disk.devicePath, O_RDONLY, false, &error);
    if (!device && error == ERROR_ACCESS_DENIED)
        return DiskIdentity{makedev(disk.major, disk.minor), 0, PresentDiskSequence(root, disk.name)};
    if (!device || device->GetKind() != FdDevice::Kind::block)
        return std::nullopt;
    const DiskIdentity before = device->Identity();
    const bool holdsMedium = device->SizeBytes() > 0;
    if (!holdsMedium || device->Identity() != before || before.device != makedev(disk.major, disk.minor))
        return std::nullopt;
    return before;
}

} // namespace

std::optional<CardFacts> DescribeCard(char letter) {
    const DiskNamespace& ns = DiskNamespace::Current();
    const Volume* volume = ns.FindVolume(letter);
    if (volume == nullptr || volume->extents.size() != 1)
        return std::nullopt;
    const Disk* disk = ns.FindDisk(volume->extents.front().diskNumber);
    if (disk == nullptr)
        return std::nullopt;
    CardFacts facts;
    facts.letter = volume->letter;
    facts.device = disk->devicePath;
    facts.sectors = disk->sizeBytes / 512;
    facts.vendor = disk->vendor;
    facts.model = disk->model;
    if (disk->isImageFile) {
        std::error_code error;
        const auto written = std::filesystem::last_write_time(disk->devicePath, error);
        facts.insertion = disk->devicePath + "@" + std::to_string(written.time_since_epoch().count());
        struct stat file {};
        if (::stat(disk->devicePath.c_str(), &file) == 0)
            facts.medium = MediumName(*disk, DiskIdentity{file.st_dev, file.st_ino, 0});
        return facts;
    }
    const std::filesystem::path block = std::filesystem::path(ns.Root()) / "sys/block" / disk->name;
    facts.cid = ReadLine(block / "device/cid");
    facts.serial = ReadLine(block / "device/serial");
    if (facts.serial.empty())
        facts.serial = SerialAbove(block / "device");
    const std::optional<DiskIdentity> present = PresentIdentity(ns.Root(), *disk);
    if (!present || present->sequence != disk->diskseq)
        return std::nullopt;
    facts.insertion = disk->devicePath + "#" +
                      (present->sequence == 0 ? std::to_string(disk->sizeBytes) + facts.cid
                                              : std::to_string(present->sequence));
    facts.medium = MediumName(*disk, *present);
    return facts;
}

} // namespace platform::storage
