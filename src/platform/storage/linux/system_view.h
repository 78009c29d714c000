// What the running system says about its block devices and mounts, read
// from sysfs, /dev and the mount table below one root directory ("/" for the
// machine, a fake tree in tests). There is no udev on the machines this runs
// on, so everything comes from sysfs directly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::storage {

struct BlockDevice {
    std::string name;            // kernel name: "sdb", "sdb1", "mmcblk0", "loop0", "dm-0"
    std::string disk;            // for a partition: the device it lies on; empty otherwise
    int partition = 0;           // partition number; 0 for a whole device
    unsigned major = 0, minor = 0;
    std::uint64_t start = 0;     // partitions: first 512-byte sector on the disk
    std::uint64_t sectors = 0;   // size in 512-byte sectors
    bool removable = false;      // the kernel's "removable" flag
    std::string sysfsTarget;     // where /sys/block/<name> leads (tells the bus: usb, mmc_host)
    std::string mmcType;         // MMC bus devices: "SD" for a card, "MMC" for soldered eMMC
    std::string backingFile;     // loop devices: the file they stand for; empty when unattached
    // Loop devices: the backing file's identity (device and inode, as the
    // loop driver reports them), the kernel name of the block device behind
    // the loop when the backing is one (the loop is then an alias of it),
    // and the window of the backing that the loop shows.
    std::uint64_t backingDev = 0, backingIno = 0;
    std::string backingDevice;
    std::uint64_t loopOffset = 0;     // bytes
    std::uint64_t loopSizeLimit = 0;  // bytes; 0 for "to the end"
    bool readOnly = false;       // the kernel's "ro" flag
    std::uint64_t diskseq = 0;   // whole devices: the kernel's number of the medium (0 where it has none)
    std::string vendor, model;   // empty where the system does not know them
    std::vector<std::string> holders;  // devices stacked on this one (device mapper, md)
    std::vector<std::string> slaves;   // devices this stacked volume lies on
};

struct MountEntry {
    unsigned major = 0, minor = 0;
    std::string source;      // the mount's source, e.g. "/dev/sdb1"
    std::string mountPoint;  // unescaped
};

struct SystemView {
    std::string root;
    std::vector<BlockDevice> devices;  // each top-level device followed by its partitions
    std::vector<MountEntry> mounts;
    std::vector<std::string> swapDevices;  // kernel names of block devices in use as swap
    // Kernel names of the block devices that hold "/" and the separate
    // system directories (/usr, /boot, /var, /home), from the device of each
    // directory as stat reports it: found even where the mount table has no
    // line for them (a chroot, a container).
    std::vector<std::string> systemDirDevices;
    std::string rootDevice;  // the one of "/"; empty when "/" is on no block device

    const BlockDevice* Find(const std::string& name) const;
    // The device a mount lies on: by device number, else by its source path.
    const BlockDevice* DeviceOf(const MountEntry& mount) const;
    const BlockDevice* FindByNumber(unsigned major, unsigned minor) const;
};

SystemView ReadSystemView(const std::string& root);
// What decides where a write to one disk may go and what it must claim,
// read before every write and so kept to what concerns that disk: the disk
// and its partitions, the loop devices set up over any of them (and over
// those), each with its number, size, holders and a loop's backing and
// window but nothing that describes it, the mounts that lie on one of them
// and the swap table; the mount table is read once. For a disk that is
// itself a loop device over a block device, the whole system.
SystemView ReadDiskView(const std::string& root, const std::string& diskName);
// The same for an image file, by its device and inode: the loop devices set
// up over it (by any of its names) and those over them.
SystemView ReadImageFileView(const std::string& root, std::uint64_t dev, std::uint64_t ino);
// The loop devices whose backing file is the file with this device and
// inode number (a hard link or another path of the same file included).
std::vector<std::string> LoopDevicesOf(const SystemView& view, std::uint64_t dev, std::uint64_t ino);

// The disk sequence number of the medium the block device `name` (a disk or
// a partition) lies on, read from the system now rather than from a view
// read earlier; 0 when the device is gone or the kernel numbers no media.
std::uint64_t PresentDiskSequence(const std::string& root, const std::string& name);

// root joined with an absolute path ("/" joined with "/dev" is "/dev").
std::string UnderRoot(const std::string& root, const std::string& path);

} // namespace platform::storage
