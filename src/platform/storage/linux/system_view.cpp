#include "platform/storage/linux/system_view.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

namespace platform::storage {
namespace {

namespace fs = std::filesystem;

// The first line of a sysfs attribute, without trailing blanks.
std::string ReadAttribute(const fs::path& path) {
    char buffer[4096];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    ::close(fd);
    std::string line(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

std::uint64_t ReadNumber(const fs::path& path) {
    const std::string text = ReadAttribute(path);
    std::uint64_t value = 0;
    return std::sscanf(text.c_str(), "%lu", &value) == 1 ? value : 0;
}

void ReadDeviceNumber(const fs::path& devFile, unsigned& major, unsigned& minor) {
    const std::string text = ReadAttribute(devFile);
    if (std::sscanf(text.c_str(), "%u:%u", &major, &minor) != 2)
        major = minor = 0;
}

std::vector<std::string> ListNames(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, ec))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Fields of a block device and of a partition alike.
void ReadCommon(const fs::path& dir, BlockDevice& device) {
    ReadDeviceNumber(dir / "dev", device.major, device.minor);
    device.sectors = ReadNumber(dir / "size");
    device.holders = ListNames(dir / "holders");
}

// The system directories whose devices are the running system's, found by
// stat where the mount table does not tell them.
constexpr const char* kSystemDirs[] = {"/", "/usr", "/boot", "/var", "/home"};

// The backing file's identity as the loop driver holds it; the file's own
// stat where the node is no loop device (a fake tree in tests).
void ReadLoopIdentity(const std::string& root, BlockDevice& device) {
    const int fd = ::open(UnderRoot(root, "/dev/" + device.name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    loop_info64 info{};
    const bool known = fd >= 0 && ::ioctl(fd, LOOP_GET_STATUS64, &info) == 0;
    if (fd >= 0)
        ::close(fd);
    if (known) {
        device.backingDev = info.lo_device;
        device.backingIno = info.lo_inode;
        return;
    }
    struct stat st {};
    if (::stat(UnderRoot(root, device.backingFile).c_str(), &st) == 0) {
        device.backingDev = st.st_dev;
        device.backingIno = st.st_ino;
    }
}

// A loop device's backing file and the window of it that the loop shows;
// nothing for other devices and unattached loops.
void ReadLoopWindow(const fs::path& dir, BlockDevice& device) {
    device.backingFile = ReadAttribute(dir / "loop" / "backing_file");
    if (device.backingFile.empty())
        return;
    device.loopOffset = ReadNumber(dir / "loop" / "offset");
    device.loopSizeLimit = ReadNumber(dir / "loop" / "sizelimit");
}

BlockDevice ReadTopLevel(const std::string& root, const fs::path& blockDir, const std::string& name) {
    BlockDevice device;
    device.name = name;
    const fs::path dir = blockDir / name;
    ReadCommon(dir, device);
    std::error_code ec;
    device.sysfsTarget = fs::read_symlink(dir, ec).string();
    device.removable = ReadAttribute(dir / "removable") == "1";
    device.slaves = ListNames(dir / "slaves");
    device.readOnly = ReadAttribute(dir / "ro") == "1";
    device.diskseq = ReadNumber(dir / "diskseq");
    ReadLoopWindow(dir, device);
    if (!device.backingFile.empty())
        ReadLoopIdentity(root, device);
    device.mmcType = ReadAttribute(dir / "device" / "type");
    device.vendor = ReadAttribute(dir / "device" / "vendor");
    device.model = ReadAttribute(dir / "device" / "model");
    if (device.model.empty())
        device.model = ReadAttribute(dir / "device" / "name");  // MMC cards name themselves here
    return device;
}

std::vector<BlockDevice> ReadPartitions(const fs::path& blockDir, const BlockDevice& disk) {
    std::vector<BlockDevice> partitions;
    for (const std::string& name : ListNames(blockDir / disk.name)) {
        // Partitions are named after their disk ("sdb1", "mmcblk0p1").
        if (name.size() <= disk.name.size() || name.compare(0, disk.name.size(), disk.name) != 0)
            continue;
        const fs::path dir = blockDir / disk.name / name;
        std::error_code ec;
        if (!fs::exists(dir / "partition", ec))
            continue;
        BlockDevice part;
        part.name = name;
        part.disk = disk.name;
        part.partition = static_cast<int>(ReadNumber(dir / "partition"));
        part.start = ReadNumber(dir / "start");
        ReadCommon(dir, part);
        partitions.push_back(std::move(part));
    }
    std::sort(partitions.begin(), partitions.end(),
              [](const BlockDevice& a, const BlockDevice& b) { return a.partition < b.partition; });
    return partitions;
}

// Undoes the octal escapes of the mount table (\040 for a space, ...).
std::string Unescape(const std::string& text) {
    auto octal = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) && octal(text[i + 3])) {
            out.push_back(static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

// /proc/self/mountinfo: "id parent major:minor root mountpoint options
// [optional fields] - fstype source superoptions".
std::vector<MountEntry> ReadMounts(const std::string& root) {
    std::vector<MountEntry> mounts;
    std::ifstream in(UnderRoot(root, "/proc/self/mountinfo"));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, number, fsRoot, mountPoint, field;
        if (!(fields >> id >> parent >> number >> fsRoot >> mountPoint))
            continue;
        while (fields >> field && field != "-") {
        }
        std::string fsType, source;
        fields >> fsType >> source;
        MountEntry mount;
        if (std::sscanf(number.c_str(), "%u:%u", &mount.major, &mount.minor) != 2)
            continue;
        mount.source = Unescape(source);
        mount.mountPoint = Unescape(mountPoint);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

// The kernel name a /dev path stands for: "/dev/sdb2" is sdb2, and a link
// such as "/dev/mapper/vg-swap" is the device it leads to ("dm-1").
std::string DeviceNameOfPath(const std::string& root, const std::string& path) {
    std::error_code ec;
    const fs::path underRoot = UnderRoot(root, path);
    const fs::path target = fs::is_symlink(underRoot, ec) ? fs::read_symlink(underRoot, ec) : fs::path(path);
    return target.filename().string();
}

// /proc/swaps: a header line, then "filename type size used priority".
std::vector<std::string> ReadSwapDevices(const std::string& root) {
    std::vector<std::string> names;
    std::ifstream in(UnderRoot(root, "/proc/swaps"));
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string file, type;
        if (fields >> file >> type && type == "partition")
            names.push_back(DeviceNameOfPath(root, Unescape(file)));
    }
    return names;
}

// A loop device whose backing "file" is a block device node stands for
// that device: by the node's device number, or, where the node is no block
// device (a fake tree), by the kernel name the /dev path gives.
void ResolveLoopBacking(SystemView& view) {
    for (BlockDevice& device : view.devices) {
        if (device.backingFile.empty())
            continue;
        struct stat st {};
        const BlockDevice* backing = nullptr;
        if (::stat(UnderRoot(view.root, device.backingFile).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            backing = view.FindByNumber(::major(st.st_rdev), ::minor(st.st_rdev));
        else if (device.backingFile.rfind("/dev/", 0) == 0)
            backing = view.Find(DeviceNameOfPath(view.root, device.backingFile));
        if (backing != nullptr && backing != &device)
            device.backingDevice = backing->name;
    }
}

// Loops are never stacked deeper than this on one another; the limit
// guards against a sysfs that links in a circle.
constexpr int kMaxLoopDepth = 16;

struct FileIdentity {
    std::uint64_t dev = 0, ino = 0;
};

// A whole device as the rules for a write need it (number, size, holders,
// a loop device's backing and window), followed by its partitions; nothing
// that describes it. Nothing for a device that is gone.
void AddForWrite(const fs::path& blockDir, const std::string& name, SystemView& view) {
    BlockDevice device;
    device.name = name;
    const fs::path dir = blockDir / name;
    ReadCommon(dir, device);
    if (device.major == 0 && device.minor == 0)
        return;
    ReadLoopWindow(dir, device);
    std::vector<BlockDevice> partitions = ReadPartitions(blockDir, device);
    view.devices.push_back(std::move(device));
    for (BlockDevice& part : partitions)
        view.devices.push_back(std::move(part));
}

// A loop device whose backing "file" is a block device node (or, in a fake
// tree, names one under /dev).
bool BackedByBlockDevice(const std::string& root, const BlockDevice& device) {
    struct stat st {};
    if (device.backingFile.empty())
        return false;
    if (::stat(UnderRoot(root, device.backingFile).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        return true;
    return device.backingFile.rfind("/dev/", 0) == 0;
}

// The device of the view a loop's backing file is, as ResolveLoopBacking
// finds it; nullptr for a loop over anything else.
const BlockDevice* BackingInView(const SystemView& view, const std::string& backingFile) {
    struct stat st {};
    if (::stat(UnderRoot(view.root, backingFile).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
        return view.FindByNumber(::major(st.st_rdev), ::minor(st.st_rdev));
    if (backingFile.rfind("/dev/", 0) == 0)
        return view.Find(DeviceNameOfPath(view.root, backingFile));
    return nullptr;
}

// Adds the loop devices set up over a device of the view, or over the file
// `file` (by device and inode), then those over them, and so on. Each
// attached loop's backing is read once; only the loops that qualify are
// read further.
void AddLoopsOver(const std::string& root, const fs::path& blockDir, const FileIdentity* file, SystemView& view) {
    std::vector<BlockDevice> attached;
    for (const std::string& name : ListNames(blockDir)) {
        if (name.rfind("loop", 0) != 0 || view.Find(name) != nullptr)
            continue;
        BlockDevice loop;
        loop.name = name;
        loop.backingFile = ReadAttribute(blockDir / name / "loop" / "backing_file");
        if (!loop.backingFile.empty())
            attached.push_back(std::move(loop));
    }
    for (int depth = 0; depth <= kMaxLoopDepth && !attached.empty(); ++depth) {
        const auto over = std::stable_partition(attached.begin(), attached.end(), [&](BlockDevice& loop) {
            if (file != nullptr) {
                ReadLoopIdentity(root, loop);
                if (loop.backingDev == file->dev && loop.backingIno == file->ino)
                    return false;
            }
            return BackingInView(view, loop.backingFile) == nullptr;
        });
        if (over == attached.end())
            break;
        for (auto loop = over; loop != attached.end(); ++loop) {
            AddForWrite(blockDir, loop->name, view);
            // The backing file's identity, read once above where it mattered.
            for (BlockDevice& added : view.devices)
                if (added.name == loop->name) {
                    added.backingDev = loop->backingDev;
                    added.backingIno = loop->backingIno;
                }
        }
        attached.erase(over, attached.end());
        file = nullptr;  // the file's own loops are all found in the first round
    }
}

// The mounts and swap of the devices of the view, and their loops' backing.
// A file system on a block device is listed with that device's number,
// which names it whatever its source text says: a mount with the number of
// another block device does not lie on these devices. Mounts without a
// device number (major 0) keep their source for the rules to resolve.
void FinishForWrite(SystemView& view) {
    for (MountEntry& mount : ReadMounts(view.root))
        if (mount.major == 0 || view.FindByNumber(mount.major, mount.minor) != nullptr)
            view.mounts.push_back(std::move(mount));
    view.swapDevices = ReadSwapDevices(view.root);
    ResolveLoopBacking(view);
}

} // namespace

std::uint64_t PresentDiskSequence(const std::string& root, const std::string& name) {
    std::error_code ec;
    fs::path dir = fs::canonical(UnderRoot(root, "/sys/class/block/" + name), ec);
    if (ec)
        return 0;
    // A partition's directory lies inside its disk's, which holds the number.
    if (!fs::exists(dir / "diskseq", ec))
        dir = dir.parent_path();
    return ReadNumber(dir / "diskseq");
}

std::string UnderRoot(const std::string& root, const std::string& path) {
    if (root.empty() || root == "/")
        return path;
    return (root.back() == '/' ? root.substr(0, root.size() - 1) : root) + path;
}

const BlockDevice* SystemView::Find(const std::string& name) const {
    for (const BlockDevice& device : devices)
        if (device.name == name)
            return &device;
    return nullptr;
}

const BlockDevice* SystemView::FindByNumber(unsigned major, unsigned minor) const {
    if (major == 0)
        return nullptr;
    for (const BlockDevice& device : devices)
        if (device.major == major && device.minor == minor)
            return &device;
    return nullptr;
}

const BlockDevice* SystemView::DeviceOf(const MountEntry& mount) const {
    if (const BlockDevice* device = FindByNumber(mount.major, mount.minor))
        return device;
    if (mount.source.rfind("/dev/", 0) == 0)
        return Find(DeviceNameOfPath(root, mount.source));
    return nullptr;
}

std::vector<std::string> LoopDevicesOf(const SystemView& view, std::uint64_t dev, std::uint64_t ino) {
    std::vector<std::string> loops;
    for (const BlockDevice& device : view.devices)
        if (!device.backingFile.empty() && device.backingDev == dev && device.backingIno == ino)
            loops.push_back(device.name);
    return loops;
}

SystemView ReadDiskView(const std::string& root, const std::string& diskName) {
    SystemView view;
    view.root = root;
    const fs::path blockDir = UnderRoot(root, "/sys/block");
    AddForWrite(blockDir, diskName, view);
    const BlockDevice* disk = view.Find(diskName);
    // A card that is itself a loop device over a block device shows part of
    // that device, whose own partitions and loops decide what is in use:
    // that rare case reads the whole system.
    if (disk != nullptr && BackedByBlockDevice(root, *disk))
        return ReadSystemView(root);
    // A card that is a loop device over a file shares its bytes with every
    // other loop over that file (file_sharers.h): those come into the view.
    std::optional<FileIdentity> file;
    for (BlockDevice& loop : view.devices)
        if (loop.name == diskName && !loop.backingFile.empty()) {
            ReadLoopIdentity(root, loop);
            file = FileIdentity{loop.backingDev, loop.backingIno};
        }
    AddLoopsOver(root, blockDir, file ? &*file : nullptr, view);
    FinishForWrite(view);
    return view;
}

SystemView ReadImageFileView(const std::string& root, std::uint64_t dev, std::uint64_t ino) {
    SystemView view;
    view.root = root;
    const FileIdentity file{dev, ino};
    AddLoopsOver(root, UnderRoot(root, "/sys/block"), &file, view);
    FinishForWrite(view);
    return view;
}

SystemView ReadSystemView(const std::string& root) {
    SystemView view;
    view.root = root;
    const fs::path blockDir = UnderRoot(root, "/sys/block");
    for (const std::string& name : ListNames(blockDir)) {
        BlockDevice device = ReadTopLevel(root, blockDir, name);
        std::vector<BlockDevice> partitions = ReadPartitions(blockDir, device);
        view.devices.push_back(std::move(device));
        for (BlockDevice& part : partitions)
            view.devices.push_back(std::move(part));
    }
    view.mounts = ReadMounts(root);
    view.swapDevices = ReadSwapDevices(root);
    ResolveLoopBacking(view);
    for (const char* dir : kSystemDirs) {
        struct stat st {};
        if (::stat(UnderRoot(root, dir).c_str(), &st) != 0)
            continue;
        const BlockDevice* device = view.FindByNumber(::major(st.st_dev), ::minor(st.st_dev));
        if (device != nullptr && dir == kSystemDirs[0])
            view.rootDevice = device->name;
        if (device != nullptr &&
            std::find(view.systemDirDevices.begin(), view.systemDirDevices.end(), device->name) ==
                view.systemDirDevices.end())
            view.systemDirDevices.push_back(device->name);
    }
    return view;
}

} // namespace platform::storage
