/*
 * Builds a throwaway machine for the storage tests in a temporary directory: sysfs attribute
 * folders and /sys/block links, sparse files as device nodes, and the mountinfo, swaps and
 * partitions tables under /proc. Each Add call writes a device's attribute files, records its
 * folder and "major:minor" number by name, makes its node and appends its line to the partitions
 * table. Every change that touches a table rewrites all three tables whole from the member line
 * lists, so the files always match the recorded state. ScopedNamespace points the shared disk
 * namespace at the fake root and back at "/" when it ends.
 */
#include "storage/fake_system.h"

#include "platform/storage/linux/disk_namespace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fake {
namespace {

namespace fs = std::filesystem;

// Disks and partitions share one major and stacked volumes another; the minor always comes from
// the single m_nextMinor counter, which keeps every number unique.
constexpr const char* kDiskMajor = "60:";
constexpr const char* kStackedMajor = "61:";

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // Creates missing parent folders and ends the text with a newline, as sysfs attributes read;
    // an existing file is overwritten.
    std::ofstream(path) << text << "\n";
}

// Where a device of each bus sits below /sys/devices, as on a real machine.
std::string BusPath(Bus bus, const std::string& name) {
    // A virtual disk sits under /sys/devices/virtual/block/<name>, as stacked volumes do; the
    // return after the switch covers a value outside the enum.
    switch (bus) {
    case Bus::usb:
        return "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:" + name;
    case Bus::mmc:
        return "platform/soc/mmc_host/mmc0/mmc0:" + name;
    case Bus::virtio:
        return "pci0000:00/0000:00:02.0/virtio-" + name;
    case Bus::ata:
        return "pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:" + name;
    case Bus::virtual_:
        return "virtual";
    }
    return {};
}

} // namespace

void MakeSparseFile(const std::string& path, std::uint64_t bytes) {
    fs::create_directories(fs::path(path).parent_path());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    // Resizing without writing leaves the file sparse; failure of either the open or the resize
    // throws.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(bytes)) != 0)
        throw std::runtime_error("cannot make " + path);
    ::close(fd);
}

FakeSystem::FakeSystem() {
    // mkdtemp replaces the X's in place, so pattern then holds the folder it made.
    char pattern[] = "/tmp/strovane-fake-XXXXXX";
    if (::mkdtemp(pattern) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_root = pattern;
    fs::create_directories(m_root + "/sys/block");
    fs::create_directories(m_root + "/dev");
    fs::create_directories(m_root + "/run");
    // Written at once so the tables exist before any device is added.
    WriteTables();
}

FakeSystem::~FakeSystem() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(m_root, ec);
}

void FakeSystem::AddDisk(const DiskSpec& disk) {
    const std::string device = BusPath(disk.bus, disk.name);
    const std::string relative = "devices/" + device + "/block/" + disk.name;
    const fs::path dir = m_root + "/sys/" + relative;
    const std::string number = kDiskMajor + std::to_string(m_nextMinor);
    // A disk advances the counter by 16 and a partition or volume by 1: the first disk gets 60:0,
    // its first partition 60:16, the next disk 60:17.
    m_nextMinor += 16;
    WriteFile(dir / "dev", number);
    WriteFile(dir / "size", std::to_string(disk.sectors));
    WriteFile(dir / "removable", disk.removable ? "1" : "0");
    WriteFile(dir / "ro", disk.readOnly ? "1" : "0");
    if (disk.diskseq != 0)
        WriteFile(dir / "diskseq", std::to_string(disk.diskseq));
    fs::create_directories(dir / "holders");
    fs::create_directories(dir / "slaves");
    // Loop-named devices get a loop folder only while a backing file is set; otherwise the folder
    // just made is removed again.
    if (disk.name.rfind("loop", 0) == 0) {
        fs::create_directories(dir / "loop");
        if (!disk.backingFile.empty()) {
            WriteFile(dir / "loop" / "backing_file", disk.backingFile);
            WriteFile(dir / "loop" / "offset", std::to_string(disk.loopOffset));
            WriteFile(dir / "loop" / "sizelimit", "0");
        } else
            fs::remove(dir / "loop");  // an unattached loop device has no loop attributes
    }
    if (disk.bus != Bus::virtual_) {
        const fs::path parent = m_root + "/sys/devices/" + device;
        // From .../<device>/block/<name>, "../.." leads to .../<device>, so device/vendor and
        // device/model reach the files written below.
        fs::create_directory_symlink("../..", dir / "device");
        if (!disk.vendor.empty())
            WriteFile(parent / "vendor", disk.vendor);
        // MMC devices carry type and name in place of a model.
        if (disk.bus == Bus::mmc) {
            WriteFile(parent / "type", disk.mmcType);
            WriteFile(parent / "name", disk.model);
        } else if (!disk.model.empty()) {
            WriteFile(parent / "model", disk.model);
        }
    }
    fs::create_directory_symlink("../" + relative, m_root + "/sys/block/" + disk.name);
    m_sysDirs[disk.name] = dir.string();
    m_numbers[disk.name] = number;
    // The node holds the disk's full size in bytes, so a transfer at sector s touches bytes s*512
    // onward.
    MakeSparseFile(Node(disk.name), disk.sectors * 512);
    ListBlockDevice(disk.name, disk.sectors);
}

void FakeSystem::AddPartition(const std::string& disk, int number, std::uint64_t start, std::uint64_t sectors) {
    // A "p" separates the number when the disk name ends in a digit: mmcblk0 gives mmcblk0p1, sdb
    // gives sdb1.
    const std::string name = disk + (std::isdigit(static_cast<unsigned char>(disk.back())) ? "p" : "") +
                             std::to_string(number);
    const fs::path dir = fs::path(SysDir(disk)) / name;
    const std::string devNumber = kDiskMajor + std::to_string(m_nextMinor++);
    WriteFile(dir / "dev", devNumber);
    WriteFile(dir / "partition", std::to_string(number));
    WriteFile(dir / "start", std::to_string(start));
    WriteFile(dir / "size", std::to_string(sectors));
    fs::create_directories(dir / "holders");
    m_sysDirs[name] = dir.string();
    m_numbers[name] = devNumber;
    // A partition's node is 4096 bytes whatever its size.
    MakeSparseFile(Node(name), 4096);
    ListBlockDevice(name, sectors);
}

void FakeSystem::AddStacked(const std::string& name, const std::vector<std::string>& slaves,
                            std::uint64_t sectors) {
    const std::string relative = "devices/virtual/block/" + name;
    const fs::path dir = m_root + "/sys/" + relative;
    const std::string number = kStackedMajor + std::to_string(m_nextMinor++);
    WriteFile(dir / "dev", number);
    WriteFile(dir / "size", std::to_string(sectors));
    WriteFile(dir / "removable", "0");
    fs::create_directories(dir / "holders");
    // Links both ways: slaves/<slave> below the volume and holders/<name> below each slave; a
    // slave not added before makes SysDir's map::at throw.
    for (const std::string& slave : slaves) {
        fs::create_directories(dir / "slaves" / slave);
        fs::create_directories(fs::path(SysDir(slave)) / "holders" / name);
    }
    fs::create_directory_symlink("../" + relative, m_root + "/sys/block/" + name);
    m_sysDirs[name] = dir.string();
    m_numbers[name] = number;
    MakeSparseFile(Node(name), 4096);
    ListBlockDevice(name, sectors);
}

void FakeSystem::Mount(const std::string& device, const std::string& mountPoint) {
    // Ids start at 100 and grow with each mount; the device is given by its number in the third
    // field, the form the kernel uses.
    const std::string id = std::to_string(100 + m_mountLines.size());
    m_mountLines.push_back(id + " 1 " + m_numbers.at(device) + " / " + mountPoint +
                           " rw,relatime shared:1 - ext4 /dev/" + device + " rw");
    WriteTables();
}

void FakeSystem::AddSwap(const std::string& device) {
    m_swapLines.push_back("/dev/" + device + "\tpartition\t1048572\t0\t-2");
    WriteTables();
}

void FakeSystem::RemoveNode(const std::string& name) { fs::remove(Node(name)); }

void FakeSystem::RemoveDisk(const std::string& name) {
    RemoveNode(name);
    fs::remove(m_root + "/sys/block/" + name);
    fs::remove_all(SysDir(name));
    // Only the line whose last field is exactly this name goes.
    std::erase_if(m_blockLines, [&](const std::string& line) { return line.ends_with(" " + name); });
    m_sysDirs.erase(name);
    m_numbers.erase(name);
    WriteTables();
}

void FakeSystem::MakeRootDirDevice(const std::string& name) {
    struct stat st {};
    if (::stat(m_root.c_str(), &st) != 0)
        throw std::runtime_error("cannot stat " + m_root);
    // The number of the filesystem holding the fake root replaces the device's dev attribute and
    // recorded number.
    const std::string number = std::to_string(::major(st.st_dev)) + ":" + std::to_string(::minor(st.st_dev));
    WriteFile(fs::path(SysDir(name)) / "dev", number);
    m_numbers[name] = number;
}

// As the kernel lists them: devices of size 0 (an unattached loop) not at all.
void FakeSystem::ListBlockDevice(const std::string& name, std::uint64_t sectors) {
    if (sectors == 0)
        return;
    std::string number = m_numbers.at(name);
    // The table counts 1 KiB blocks, so 2048 sectors give "60 16 1024 sdb1".
    std::replace(number.begin(), number.end(), ':', ' ');
    m_blockLines.push_back(number + " " + std::to_string(sectors / 2) + " " + name);
    WriteTables();
}

void FakeSystem::WriteTables() const {
    // The /proc line always leads, so the mount table is never empty.
    std::string mounts = "22 28 0:21 / /proc rw,relatime - proc proc rw";
    for (const std::string& line : m_mountLines)
        mounts += "\n" + line;
    WriteFile(m_root + "/proc/self/mountinfo", mounts);
    std::string swaps = "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority";
    for (const std::string& line : m_swapLines)
        swaps += "\n" + line;
    WriteFile(m_root + "/proc/swaps", swaps);
    // The header's newline plus the one before each line leaves a blank line after the header.
    std::string blocks = "major minor  #blocks  name\n";
    for (const std::string& line : m_blockLines)
        blocks += "\n" + line;
    WriteFile(m_root + "/proc/partitions", blocks);
}

ScopedNamespace::ScopedNamespace(const std::string& root) {
    platform::storage::DiskNamespace& ns = platform::storage::DiskNamespace::Current();
    // Image drives are dropped before each rescan, on entry and on exit.
    ns.RemoveImageDrives();
    ns.Rescan(root);
}

ScopedNamespace::~ScopedNamespace() {
    platform::storage::DiskNamespace& ns = platform::storage::DiskNamespace::Current();
    ns.RemoveImageDrives();
    ns.Rescan("/");
}

} // namespace fake
