// The drive check and the storage services on the machine's real block
// devices: loop devices attached by the test, a partition mounted on one,
// and a file system without direct I/O. Needs root and losetup; skipped with
// the reason elsewhere. Everything attached or mounted here is undone.
#include "platform/storage/linux/disk_namespace.h"
#include "support/whole_file.h"
#include "platform/storage/write_targets.h"
#include "platform/storage/linux/drive_descriptions.h"
#include "platform/classlib/modal_answers.h"
#include "platform/text/wide_format.h"
#include "storage/fake_system.h"
#include "storage/storage_test_support.h"
#include "support/other_namespace_mount.h"
#include "support/partition_table.h"
#include "support/run_without_writing.h"
#include "support/shell_command.h"
#include "ui/VEXODlg.h"
#include "ui/access_reasons.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace {

using namespace storage_test;
using platform::storage::DiskNamespace;
namespace fs = std::filesystem;

std::string RunCommand(const std::string& command, int* status = nullptr) {
    return test_support::ShellOutput(command, status);
}

// Why loop devices cannot be used here, or empty when they can.
std::string LoopUnavailable() {
    if (::geteuid() != 0)
        return "needs root to attach loop devices";
    int status = 0;
    const std::string out = RunCommand("losetup -f", &status);
    return status == 0 ? std::string() : "losetup cannot find a free loop device: " + out;
}

// A loop device attached to an image file for the lifetime of the object.
class LoopDevice {
public:
    LoopDevice(const std::string& image, bool partitions) {
        int status = 0;
        m_device = RunCommand("losetup -f --show " + image, &status);
        if (status != 0) {
            m_error = m_device;
            m_device.clear();
            return;
        }
        if (partitions)
            RunCommand("partx -a " + m_device);
    }
    ~LoopDevice() {
        if (m_device.empty())
            return;
        RunCommand("partx -d " + m_device);
        // Another process may hold the device open for a moment; try again
        // rather than leave it attached.
        for (int attempt = 0; attempt < 30; ++attempt) {
            int status = 0;
            const std::string out = RunCommand("losetup -d " + m_device, &status);
            if (status == 0)
                return;
            if (attempt == 29)
                std::fprintf(stderr, "could not detach %s: %s\n", m_device.c_str(), out.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;
    const std::string& Device() const { return m_device; }
    const std::string& Error() const { return m_error; }

private:
    std::string m_device, m_error;
};

class Mount {
public:
    Mount(const std::string& device, const std::string& dir, const char* type, unsigned long flags = 0)
        : m_dir(dir) {
        fs::create_directories(dir);
        m_mounted = ::mount(device.c_str(), dir.c_str(), type, flags, nullptr) == 0;
    }
    ~Mount() { Unmount(); }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool Mounted() const { return m_mounted; }
    void Unmount() {
        if (m_mounted)
            ::umount(m_dir.c_str());
        m_mounted = false;
    }

private:
    std::string m_dir;
    bool m_mounted = false;
};

// A fresh directory where removable media are mounted (desktop_mounts.h):
// under /mnt, where an administrator mounts them by hand, a card mounted is
// the operator's, not the system's, and no run unmounts it; below /media,
// the desktop's, a run unmounts it before writing over it.
class MediaDir {
public:
    explicit MediaDir(const std::string& place = "/mnt") {
        fs::create_directories(place);
        std::string pattern = place + "/strovane-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            m_path = pattern;
    }
    ~MediaDir() {
        std::error_code ec;
        if (!m_path.empty())
            fs::remove(m_path, ec);
    }
    MediaDir(const MediaDir&) = delete;
    MediaDir& operator=(const MediaDir&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A 64 MiB image with an MBR partition table: p1 at sectors 2048..43007,
// p2 at 43008..131071.
void MakePartitionedImage(const std::string& path) {
    fake::MakeSparseFile(path, 131072ull * 512);
    test_support::WritePartitionTable(path, {{2048, 40960}, {43008, 88064}});
}

const platform::storage::Volume* VolumeOn(const std::string& device) {
    for (const auto& volume : DiskNamespace::Current().Volumes())
        if (volume.devicePath == device)
            return &volume;
    return nullptr;
}

// Writes `bytes` at `sector` of disk through the storage services, in a run
// of its own whose plan allows every sector, so that only what the system
// uses refuses it; the error code when refused, 0 when written.
DWORD WriteAt(int disk, std::uint64_t sector, DWORD bytes) {
    static AlignedBuffer data(1 << 20);
    AnywhereRun run;
    std::uint32_t written = 0;
    return run.session.Write(disk, sector * 512, data.bytes, bytes, &written);
}

class LoopDriveTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string reason = LoopUnavailable();
        if (!reason.empty())
            GTEST_SKIP() << reason;
        platform::classlib::SetMessageBoxHook([this](const platform::classlib::MessageBoxCall& call) {
            boxes.push_back(call);
            return IDOK;
        });
    }
    void TearDown() override { platform::classlib::SetMessageBoxHook({}); }
    fake::FakeSystem work;  // a temporary directory for images and mount points
    fake::ScopedNamespace scope{"/"};
    std::vector<platform::classlib::MessageBoxCall> boxes;
};

TEST_F(LoopDriveTest, ALoopDeviceIsACardFoundByLetterWithItsSize) {
    const std::string image = work.Root() + "/card.img";
    fake::MakeSparseFile(image, 65536ull * 512);
    LoopDevice loop(image, false);
    ASSERT_FALSE(loop.Device().empty()) << loop.Error();
    DiskNamespace& ns = DiskNamespace::Current();
    ns.Refresh();

    const auto* volume = VolumeOn(loop.Device());
    ASSERT_NE(volume, nullptr) << "no letter for " << loop.Device();
    const int diskNumber = volume->extents.at(0).diskNumber;
    EXPECT_GT(diskNumber, 0);
    EXPECT_NE(DescribeDrive(ns, volume->letter).find("loop device of " + image), std::string::npos);

    // The system's disk is disk 0, and no letter lies on it.
    const auto* system = ns.FindDisk(0);
    ASSERT_NE(system, nullptr);
    EXPECT_TRUE(system->holdsSystem);
    for (const auto& v : ns.Volumes())
        for (const auto& extent : v.extents)
            EXPECT_FALSE(ns.FindDisk(extent.diskNumber)->holdsSystem) << v.devicePath;

    CVEXODlg dlg;
    ASSERT_TRUE(dlg.Create(CVEXODlg::IDD));
    dlg.m_cbDrive.SetCurSel(volume->letter - 'D');
    EXPECT_EQ(dlg.CheckDrive(), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dlg.m_nDiskNumber, diskNumber);
    EXPECT_EQ(dlg.m_nTotalSectors, 65536u);
    EXPECT_EQ(dlg.m_strDriveSize.Str(), u"65536 sectors");
}

// A card of 4096-byte sectors takes none of the 512-byte transfers a run
// makes: the drive check refuses it, and says why, before anything is planned.
TEST_F(LoopDriveTest, ACardOf4096ByteSectorsIsRefusedAtTheDriveCheckWithTheReason) {
    const std::string image = work.Root() + "/card4k.img";
    fake::MakeSparseFile(image, 65536ull * 512);
    int status = 0;
    const std::string device = RunCommand("losetup -b 4096 -f --show " + image, &status);
    if (status != 0)
        GTEST_SKIP() << "losetup cannot make a loop device of 4096-byte sectors: " << device;
    DiskNamespace& ns = DiskNamespace::Current();
    ns.Refresh();
    const auto* volume = VolumeOn(device);
    CVEXODlg dlg;
    const AccessReasonsToDialog reasons(dlg);  // as the window gathers them
    const bool created = dlg.Create(CVEXODlg::IDD);
    int checked = -1;
    if (volume != nullptr && created) {
        dlg.m_cbDrive.SetCurSel(volume->letter - 'D');
        checked = dlg.CheckDrive();
    }
    RunCommand("losetup -d " + device);
    ASSERT_NE(volume, nullptr) << "no letter for " << device;
    EXPECT_EQ(checked, 0);
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, u"Can not get whole sector size");
    EXPECT_NE(boxes[1].text.find(u"sectors are 4096 bytes long"), std::u16string::npos)
        << platform::text::ToUtf8(boxes[1].text);
}

TEST_F(LoopDriveTest, DirectTransfersOnABlockDevice) {
    const std::string image = work.Root() + "/card.img";
    fake::MakeSparseFile(image, 65536ull * 512);
    LoopDevice loop(image, false);
    ASSERT_FALSE(loop.Device().empty()) << loop.Error();
    DiskNamespace::Current().Refresh();
    const auto* volume = VolumeOn(loop.Device());
    ASSERT_NE(volume, nullptr);
    const int disk = volume->extents.at(0).diskNumber;

    constexpr std::size_t kBytes = 3 << 20;
    AlignedBuffer data(kBytes + 8);
    FillPattern(data.bytes + 1, kBytes, 9);  // unaligned: goes through the bounce buffer
    {
        AnywhereRun run;
        std::uint32_t written = 0;
        ASSERT_EQ(run.session.Write(disk, 4096ull * 512, data.bytes + 1, kBytes, &written), 0u);
        EXPECT_EQ(written, kBytes);
        // A write that runs past the end stops there.
        EXPECT_EQ(run.session.Write(disk, 65536ull * 512 - 4096, data.bytes, 65536, &written), 0u);
        EXPECT_EQ(written, 4096u);
    }
    AlignedBuffer back(kBytes);
    platform::storage::CardSession reader(false);
    ASSERT_EQ(reader.Read(disk, 4096ull * 512, back.bytes, kBytes), 0u);
    EXPECT_EQ(std::memcmp(back.bytes, data.bytes + 1, kBytes), 0);
    // A write through the cache leaves every page of it cached; a udev
    // started by another test may probe the new device and cache a few.
    EXPECT_LT(CachedPages(loop.Device(), 4096ull * 512, kBytes), kBytes / 4096 / 16)
        << "the device's page cache was used";
    EXPECT_EQ(reader.Read(disk, 65536ull * 512 - 4096, back.bytes, 8192), ERROR_SECTOR_NOT_FOUND);  // past the end
    // What the card holds is what the backing file holds.
    EXPECT_EQ(ReadBytes(image, 4096ull * 512, kBytes), std::vector<std::uint8_t>(data.bytes + 1, data.bytes + 1 + kBytes));
}

TEST_F(LoopDriveTest, AMountedPartitionRefusesOverlappingWrites) {
    const std::string image = work.Root() + "/parted.img";
    MakePartitionedImage(image);
    LoopDevice loop(image, true);
    ASSERT_FALSE(loop.Device().empty()) << loop.Error();
    const std::string p2 = loop.Device() + "p2";
    for (int i = 0; i < 50 && !fs::exists(p2); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(fs::exists(p2)) << "partx made no partitions on " << loop.Device();
    int status = 0;
    const std::string mkfs = RunCommand("mkfs.ext2 -q -F " + p2, &status);
    ASSERT_EQ(status, 0) << mkfs;
    MediaDir media;
    Mount mount(p2, media.Path(), "ext2");
    ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);

    DiskNamespace& ns = DiskNamespace::Current();
    ns.Refresh();
    const auto* first = VolumeOn(loop.Device() + "p1");
    const auto* second = VolumeOn(p2);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr) << "a card partition mounted outside the system keeps its letter";
    const int disk = first->extents.at(0).diskNumber;
    EXPECT_EQ(second->extents.at(0).range.offset, 43008ull * 512);

    AlignedBuffer data(1 << 20);
    FillPattern(data.bytes, data.length, 5);
    struct Case {
        std::uint64_t sector;
        DWORD bytes;
        bool allowed;
    };
    const Case cases[] = {
        {100, 4096, true},          // between the table and p1
        {2048, 1 << 20, true},      // inside p1
        {43008 - 8, 4096, true},    // up to p2's first sector
        {43008 - 8, 8192, false},   // into p2
        {43008, 512, false},
        {100000, 1 << 20, false},
    };
    std::optional<AnywhereRun> run(std::in_place);  // the mount alone refuses
    for (const Case& c : cases) {
        std::uint32_t written = 0;
        const std::uint32_t error = run->session.Write(disk, c.sector * 512, data.bytes, c.bytes, &written);
        EXPECT_EQ(error == 0, c.allowed) << c.sector;
        if (!c.allowed) {
            EXPECT_EQ(error, ERROR_ACCESS_DENIED) << c.sector;
        }
    }
    AlignedBuffer back(1 << 20);
    ASSERT_EQ(run->session.Read(disk, 2048ull * 512, back.bytes, 1 << 20), 0u);
    EXPECT_EQ(std::memcmp(back.bytes, data.bytes, 1 << 20), 0);
    EXPECT_EQ(RunCommand("fsck.ext2 -n " + p2 + " >/dev/null; echo $?"), "0") << "the mounted file system was touched";
    run.reset();

    // The same image file given a letter of its own is the same card: the
    // mounted partition stays out of reach through it too.
    ASSERT_EQ(ns.AddImageDrive('Y', image), "");
    const int imageDisk = ns.FindVolume('Y')->extents.at(0).diskNumber;
    EXPECT_EQ(WriteAt(imageDisk, 43008, 4096), ERROR_ACCESS_DENIED);
    EXPECT_EQ(WriteAt(imageDisk, 100, 4096), 0u);

    // Unmounted, the partition can be written.
    mount.Unmount();
    EXPECT_EQ(WriteAt(disk, 100000, 4096), 0u);
}

// A partitioned card image on a loop device, with an ext2 file system in p2.
class PartitionedCard {
public:
    explicit PartitionedCard(const std::string& image) : m_image(image), m_loop((MakePartitionedImage(image), image), true) {
        if (m_loop.Device().empty())
            return;
        const std::string p2 = P2();
        for (int i = 0; i < 50 && !fs::exists(p2); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        int status = 0;
        m_error = RunCommand("mkfs.ext2 -q -F " + p2, &status);
        m_ready = fs::exists(p2) && status == 0;
    }
    bool Ready() const { return m_ready; }
    std::string Why() const { return m_loop.Error() + m_error; }
    const std::string& Device() const { return m_loop.Device(); }
    std::string P2() const { return m_loop.Device() + "p2"; }

private:
    std::string m_image;
    LoopDevice m_loop;
    std::string m_error;
    bool m_ready = false;
};

const platform::storage::Disk* DiskOfNode(const std::string& node) {
    for (const auto& disk : DiskNamespace::Current().Disks())
        if (disk.devicePath == node)
            return &disk;
    return nullptr;
}

// A mount the mount table does not show (another mount namespace) holds
// its partition: a write claims the partitions it lands on and is refused.
TEST_F(LoopDriveTest, APartitionMountedInAnotherNamespaceRefusesWritesIntoIt) {
    PartitionedCard card(work.Root() + "/parted.img");
    ASSERT_TRUE(card.Ready()) << card.Why();
    MountInOtherNamespace hidden(card.P2(), work.Root() + "/hidden");
    ASSERT_TRUE(hidden.Mounted()) << "unshare could not mount " << card.P2();
    DiskNamespace::Current().Refresh();
    const auto* disk = DiskOfNode(card.Device());
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(WriteAt(disk->number, 2048, 4096), 0u) << "p1 is free";
    EXPECT_EQ(WriteAt(disk->number, 43008, 4096), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(WriteAt(disk->number, 43008 - 8, 8192), ERROR_SHARING_VIOLATION) << "a write reaching into p2";
    // A run's plan asks the same before anything is written.
    AnywhereRun run;
    EXPECT_TRUE(run.session.MayWrite(disk->number, 2048 * 512, 4096));
    EXPECT_FALSE(run.session.MayWrite(disk->number, (43008 - 8) * 512, 8192));
    hidden.End();
    EXPECT_TRUE(run.session.MayWrite(disk->number, (43008 - 8) * 512, 8192));
    EXPECT_EQ(RunCommand("fsck.ext2 -n " + card.P2() + " >/dev/null; echo $?"), "0") << "the file system was touched";
    EXPECT_EQ(WriteAt(disk->number, 43008 + 65536, 4096), 0u) << "unmounted, p2 can be written";
}

// A run's plan asks, before anything is unmounted or written, whether each
// area's target can be written: a run that would write into a partition
// mounted outside the desktop's places is refused whole, with the message
// its write would have given, and the card keeps every byte; a dry run of
// the same settings refuses too. A run that stays off the mount goes ahead.
TEST_F(LoopDriveTest, ARunThatWouldWriteIntoAMountedPartitionIsRefusedBeforeItsFirstWrite) {
    const std::string image = work.Root() + "/parted.img";
    PartitionedCard card(image);
    ASSERT_TRUE(card.Ready()) << card.Why();
    const std::string p1 = card.Device() + "p1";
    int status = 0;
    const std::string mkfs = RunCommand("mkfs.ext2 -q -F " + p1, &status);
    ASSERT_EQ(status, 0) << mkfs;
    MediaDir media;
    Mount mount(p1, media.Path(), "ext2");
    ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);
    DiskNamespace::Current().Refresh();
    const auto* volume = VolumeOn(card.P2());
    ASSERT_NE(volume, nullptr);
    const char letter = volume->letter;  // the volume list is read again as a dialog starts

    auto makeImage = [&](const char* name, std::size_t length) {
        const std::string path = work.Root() + "/" + name;
        std::ofstream(path, std::ios::binary) << std::string(length, 'x');
        return platform::text::FromUtf8(path);
    };
    const std::u16string bootloader = makeImage("u-boot.bin", 300000), kernel = makeImage("zImage", 2000000),
                         rootfs = makeImage("rootfs.img", 1 << 20);
    // The card's bytes but those of p1, which the mounted file system itself
    // may write back at any moment.
    auto fileBytes = [&] {
        std::string bytes = test_support::WholeFile(image);
        return bytes.erase(2048 * 512, 40960 * 512);
    };
    // p1 (mounted) is sectors 2048 to 43007, p2 43008 to the card's end,
    // where BL1, BL2 and the kernel lie.
    struct Case {
        const char* what;
        bool boot;         // with the bootloader and the kernel
        DWORD rootfsStart;
        std::u16string box;
    };
    const Case cases[] = {
        {"the rootfs into p1, after the bootloader and the kernel", true, 2048, u"Can not write image file|ERROR"},
        {"the rootfs reaching into p1 from before it", false, 100, u"Can not write image file|ERROR"},
        {"everything inside p2", true, 50000, u"Fusing image done|NOTICE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const bool dryRun : {true, false}) {
            const std::string before = fileBytes();
            std::u16string shown;
            if (dryRun) {
                cli::CommandSettings settings;
                settings.driveItem = letter - 'D';
                settings.paths = {c.boot ? bootloader : u"", c.boot ? kernel : u"", u"", rootfs};
                settings.rootfsStartSector = c.rootfsStart;
                const auto plan = test_support::RunWithoutWriting(cli::CardAreas::Mode::plan, settings);
                ASSERT_EQ(plan.boxes.size(), 1u) << "dry run";
                shown = plan.boxes.front();
            } else {
                CVEXODlg dlg;
                ASSERT_TRUE(dlg.Create(CVEXODlg::IDD));
                dlg.m_cbDrive.SetCurSel(letter - 'D');
                dlg.m_strBootloaderPath = c.boot ? bootloader.c_str() : u"";
                dlg.m_strKernelPath = c.boot ? kernel.c_str() : u"";
                dlg.m_strRootfsPath = rootfs.c_str();
                dlg.m_nRootfsStartSector = c.rootfsStart;
                dlg.UpdateData(FALSE);
                boxes.clear();
                testing::internal::CaptureStdout();
                dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
                testing::internal::GetCapturedStdout();
                ASSERT_EQ(boxes.size(), 1u) << "run";
                shown = boxes.front().text + u"|" + boxes.front().caption;
            }
            EXPECT_EQ(shown, c.box) << (dryRun ? "dry run" : "run");
            if (dryRun || c.box.ends_with(u"ERROR")) {
                EXPECT_TRUE(fileBytes() == before) << "the card was written";
            }
        }
    }
    mount.Unmount();
    EXPECT_EQ(RunCommand("fsck.ext2 -n " + p1 + " >/dev/null; echo $?"), "0") << "the file system was touched";
}

// A file system the desktop mounted where the run writes, that the run
// cannot unmount (a program still uses it; no disk service answers, so
// root unmounts it itself and the system refuses): the window asks, then
// shows the failed write's message and a box with the reason, and the card
// keeps every byte and its mount.
TEST_F(LoopDriveTest, AMountTheRunCannotUnmountRefusesTheRunWithTheReasonInABox) {
    const std::string image = work.Root() + "/parted.img";
    PartitionedCard card(image);
    ASSERT_TRUE(card.Ready()) << card.Why();
    MediaDir media("/media");
    // Read-only, so that the file system itself changes no byte of the card.
    Mount mount(card.P2(), media.Path(), "ext2", MS_RDONLY);
    ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);
    const int inUse = ::open(media.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(inUse, 0);
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + work.Root() + "/no_bus_here").c_str(), 1);
    platform::classlib::SetMessageBoxHook([this](const platform::classlib::MessageBoxCall& call) {
        boxes.push_back(call);
        return (call.style & MB_YESNO) == MB_YESNO ? IDYES : IDOK;
    });
    DiskNamespace::Current().Refresh();
    const auto* volume = VolumeOn(card.P2());
    ASSERT_NE(volume, nullptr);
    const std::string rootfs = work.Root() + "/rootfs.img";
    std::ofstream(rootfs, std::ios::binary) << std::string(1 << 20, 'x');
    auto cardBytes = [&] { return test_support::WholeFile(image); };
    const std::string before = cardBytes();

    CVEXODlg dlg;
    ASSERT_TRUE(dlg.Create(CVEXODlg::IDD));
    dlg.m_cbDrive.SetCurSel(volume->letter - 'D');
    dlg.m_strRootfsPath = platform::text::FromUtf8(rootfs).c_str();
    dlg.m_nRootfsStartSector = 50000;  // in p2
    dlg.UpdateData(FALSE);
    boxes.clear();
    testing::internal::CaptureStdout();
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
    testing::internal::GetCapturedStdout();

    ::close(inUse);
    ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::vector<std::u16string> shown;
    for (const auto& box : boxes)
        shown.push_back(box.text + u"|" + box.caption);
    const std::u16string mountPoint = platform::text::FromUtf8(media.Path());
    EXPECT_EQ(shown, (std::vector<std::u16string>{
                         u"The card's file system at " + mountPoint + u" will be unmounted before it is written. Go on?|NOTICE",
                         u"Can not write image file|ERROR",
                         u"could not unmount " + platform::text::FromUtf8(card.P2()) + u" from " + mountPoint +
                             u": Device or resource busy; nothing was written|NOTICE"}));
    EXPECT_TRUE(cardBytes() == before) << "the card was written";
    EXPECT_EQ(::umount(media.Path().c_str()), 0) << "the file system was no longer mounted";
}

// losetup over a mounted partition, or over the disk at the partition's
// offset (mount -o loop,offset=...): the loop device is another name for
// the mounted file system and is not written.
TEST_F(LoopDriveTest, ALoopOverAMountedPartitionIsNotWritten) {
    PartitionedCard card(work.Root() + "/parted.img");
    ASSERT_TRUE(card.Ready()) << card.Why();
    MediaDir media;
    Mount mount(card.P2(), media.Path(), "ext2");
    ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);
    LoopDevice overPartition(card.P2(), false);
    ASSERT_FALSE(overPartition.Device().empty()) << overPartition.Error();
    int status = 0;
    const std::string atOffset = RunCommand("losetup -o " + std::to_string(43008 * 512) + " -f --show " + card.Device(), &status);
    ASSERT_EQ(status, 0) << atOffset;
    struct Detach {
        std::string device;
        ~Detach() { RunCommand("losetup -d " + device); }
    } detach{atOffset};

    DiskNamespace::Current().Refresh();
    for (const std::string& alias : {overPartition.Device(), atOffset}) {
        SCOPED_TRACE(alias);
        const auto* disk = DiskOfNode(alias);
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(WriteAt(disk->number, 0, 4096), ERROR_ACCESS_DENIED);
        EXPECT_EQ(WriteAt(disk->number, 1000, 4096), ERROR_ACCESS_DENIED);
    }
    mount.Unmount();
    EXPECT_EQ(RunCommand("fsck.ext2 -n " + card.P2() + " >/dev/null; echo $?"), "0") << "the file system was touched";
}

// Two loop devices over one file (set up under different names of it) are
// one device: while the file system of one is mounted, the other is in use
// for the run's plan and refused at every write, and nothing reaches the
// file.
TEST_F(LoopDriveTest, ALoopOverTheFileOfAMountedLoopIsNotWritten) {
    const std::string image = work.Root() + "/shared.img";
    fake::MakeSparseFile(image, 8192ull * 512);
    int status = 0;
    ASSERT_EQ((RunCommand("mkfs.ext2 -q -F " + image, &status), status), 0);
    const std::string link = work.Root() + "/shared-link.img";
    ASSERT_EQ(::link(image.c_str(), link.c_str()), 0);
    LoopDevice mounted(image, false);
    ASSERT_FALSE(mounted.Device().empty()) << mounted.Error();
    LoopDevice sharer(link, false);
    ASSERT_FALSE(sharer.Device().empty()) << sharer.Error();
    MediaDir media;
    Mount mount(mounted.Device(), media.Path(), "ext2");
    ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);

    DiskNamespace::Current().Refresh();
    const auto* disk = DiskOfNode(sharer.Device());
    ASSERT_NE(disk, nullptr);
    {
        AnywhereRun run;
        EXPECT_FALSE(run.session.MayWrite(disk->number, 0, 4096)) << "the plan counts on writing it";
    }
    for (const std::uint64_t sector : {0ull, 1000ull, 8000ull}) {
        EXPECT_EQ(WriteAt(disk->number, sector, 4096), ERROR_ACCESS_DENIED) << sector;
    }
    mount.Unmount();
    EXPECT_EQ(RunCommand("fsck.ext2 -n " + image + " >/dev/null; echo $?"), "0") << "the file system was touched";
    EXPECT_EQ(WriteAt(disk->number, 1000, 4096), 0u) << "unmounted, it can be written";
}

// A --drive file that is another name (a hard link) of a mounted loop
// device's backing file is that loop's card.
TEST_F(LoopDriveTest, AHardLinkOfAMountedLoopsBackingFileIsNotWritten) {
    const std::string image = work.Root() + "/fs.img";
    fake::MakeSparseFile(image, 8192ull * 512);
    int status = 0;
    ASSERT_EQ((RunCommand("mkfs.ext2 -q -F " + image, &status), status), 0);
    LoopDevice loop(image, false);
    ASSERT_FALSE(loop.Device().empty()) << loop.Error();
    MediaDir media;
    Mount mount(loop.Device(), media.Path(), "ext2");
    ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);
    const std::string link = work.Root() + "/link.img";
    ASSERT_EQ(::link(image.c_str(), link.c_str()), 0);
    DiskNamespace& ns = DiskNamespace::Current();
    ASSERT_EQ(ns.AddImageDrive('X', link), "");
    const int disk = ns.FindVolume('X')->extents.at(0).diskNumber;
    EXPECT_EQ(WriteAt(disk, 2, 4096), ERROR_ACCESS_DENIED);
    mount.Unmount();
    EXPECT_EQ(RunCommand("fsck.ext2 -n " + image + " >/dev/null; echo $?"), "0") << "the file system was touched";
}

// A loop device mounted outside the places where a desktop mounts media (a
// snap's squashfs under /snap) holds the running system's files; a
// read-only loop device cannot be a card. Neither is a usable volume: it
// takes no letter, or, when another process gave it one before it was
// mounted, keeps that letter only with the reason it cannot be used.
TEST_F(LoopDriveTest, LoopDevicesInUseByTheSystemOrReadOnlyTakeNoLetter) {
    const std::string image = work.Root() + "/fs.img";
    fake::MakeSparseFile(image, 8192ull * 512);
    int status = 0;
    ASSERT_EQ((RunCommand("mkfs.ext2 -q -F " + image, &status), status), 0);
    const std::string readOnly = RunCommand("losetup -r -f --show " + image, &status);
    ASSERT_EQ(status, 0) << readOnly;
    struct Detach {
        std::string device;
        ~Detach() { RunCommand("losetup -d " + device); }
    } detach{readOnly};
    const std::string writable = work.Root() + "/other.img";
    fake::MakeSparseFile(writable, 8192ull * 512);
    ASSERT_EQ((RunCommand("mkfs.ext2 -q -F " + writable, &status), status), 0);
    LoopDevice inUse(writable, false);
    ASSERT_FALSE(inUse.Device().empty()) << inUse.Error();
    Mount mount(inUse.Device(), work.Root() + "/snap", "ext2");
    ASSERT_TRUE(mount.Mounted()) << std::strerror(errno);
    // Another loop device over the file the system uses is the system's too.
    LoopDevice sharer(writable, false);
    ASSERT_FALSE(sharer.Device().empty()) << sharer.Error();
    DiskNamespace::Current().Refresh();
    for (const std::string& device : {readOnly, inUse.Device(), sharer.Device()}) {
        const auto* volume = VolumeOn(device);
        if (volume != nullptr) {
            EXPECT_TRUE(volume->extents.empty()) << device;
            EXPECT_NE(volume->unusable, "") << device;
        }
    }
    for (const std::string& device : {inUse.Device(), sharer.Device()}) {
        const auto* disk = DiskOfNode(device);
        ASSERT_NE(disk, nullptr) << device;
        EXPECT_TRUE(disk->holdsSystem) << device;
    }
}

TEST_F(LoopDriveTest, AFileSystemWithoutDirectIoStillServesAnImageDrive) {
    Mount ramfs("ramfs", work.Root() + "/ram", "ramfs");
    ASSERT_TRUE(ramfs.Mounted()) << std::strerror(errno);
    const std::string image = work.Root() + "/ram/card.img";
    fake::MakeSparseFile(image, 8192 * 512);
    DiskNamespace& ns = DiskNamespace::Current();
    ASSERT_EQ(ns.AddImageDrive('Z', image), "");
    const int disk = ns.FindVolume('Z')->extents.at(0).diskNumber;

    AlignedBuffer data(65536);
    FillPattern(data.bytes, data.length, 6);
    AnywhereRun run;
    std::uint32_t written = 0;
    ASSERT_EQ(run.session.Write(disk, 0, data.bytes, 65536, &written), 0u);
    AlignedBuffer back(65536);
    platform::storage::CardSession reader(false);
    ASSERT_EQ(reader.Read(disk, 0, back.bytes, 65536), 0u);
    EXPECT_EQ(std::memcmp(back.bytes, data.bytes, 65536), 0);
}

} // namespace

namespace {

// Another program that holds a whole disk exclusively (O_EXCL), as a
// partitioning tool or a virtual machine does, until the object goes.
class ExclusiveHolder {
public:
    explicit ExclusiveHolder(const std::string& device) {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            const int fd = ::open(device.c_str(), O_RDONLY | O_EXCL);
            const char held = fd >= 0 ? 1 : 0;
            (void)!::write(ready[1], &held, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        char held = 0;
        m_holding = m_pid > 0 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~ExclusiveHolder() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    ExclusiveHolder(const ExclusiveHolder&) = delete;
    ExclusiveHolder& operator=(const ExclusiveHolder&) = delete;
    bool Holding() const { return m_holding; }

private:
    pid_t m_pid = -1;
    bool m_holding = false;
};

std::vector<std::uint8_t> WholeFile(const std::string& path) {
    return test_support::WholeFile<std::vector<std::uint8_t>>(path);
}

} // namespace

// A partitioned card whose whole disk another program holds exclusively,
// with nothing of it mounted: the run cannot claim the card and writes
// nothing, neither into a partition nor into the gap before the first one.
TEST_F(LoopDriveTest, ACardAnotherProgramHoldsWholeIsNotWritten) {
    PartitionedCard card(work.Root() + "/held.img");
    ASSERT_TRUE(card.Ready()) << card.Why();
    const std::string image = work.Root() + "/image.bin";
    {
        std::ofstream out(image, std::ios::binary);
        out << std::string(300000, '\x5A');
    }
    ExclusiveHolder holder(card.Device());
    ASSERT_TRUE(holder.Holding());
    RunCommand("blockdev --flushbufs " + card.Device());
    const std::vector<std::uint8_t> before = WholeFile(work.Root() + "/held.img");
    const std::string binary = std::getenv("STROVANE_BINARY");
    struct Case {
        const char* what;
        std::string options;
    };
    const Case cases[] = {
        {"the bootloader, at the card's end in p2", "--bootloader " + image},
        {"the root file system in the gap before p1", "--rootfs " + image + " --start-sector 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int status = 0;
        const std::string out = RunCommand(binary + " fuse --card " + card.Device() + " " + c.options, &status);
        EXPECT_EQ(WEXITSTATUS(status), 1) << out;
        EXPECT_NE(out.find("ERROR: Can not write image file"), std::string::npos) << out;
        EXPECT_EQ(out.find("Fusing image done"), std::string::npos) << out;
    }
    EXPECT_TRUE(WholeFile(work.Root() + "/held.img") == before) << "the card was written";
}

namespace {

// What two processes started at once list, each line by its device. Other
// tests may attach loop devices meanwhile: the two agree when they give the
// cards a test looks at the same lines.
struct Listing {
    std::map<std::string, std::string> lines, other;  // device -> its whole line, in each process
    std::string Letter(const std::string& device) const {
        const auto line = lines.find(device);
        return line == lines.end() ? std::string() : line->second.substr(0, 1);
    }
    bool AgreeOn(const std::vector<std::string>& devices) const {
        for (const std::string& device : devices)
            if ((lines.count(device) ? lines.at(device) : "") != (other.count(device) ? other.at(device) : ""))
                return false;
        return true;
    }
};

std::map<std::string, std::string> LinesByDevice(const std::string& file) {
    std::ifstream in(file);
    std::map<std::string, std::string> lines;
    for (std::string line; std::getline(in, line);) {
        const std::size_t start = line.find("  ") + 2;
        lines[line.substr(start, line.find("  ", start) - start)] = line;
    }
    return lines;
}

Listing ListInTwoProcesses(const std::string& folder) {
    const std::string binary = std::getenv("STROVANE_BINARY");
    const std::string first = folder + "/first.txt", second = folder + "/second.txt";
    RunCommand(binary + " --list-drives >" + first + " & " + binary + " --list-drives >" + second + "; wait");
    return Listing{LinesByDevice(first), LinesByDevice(second)};
}

} // namespace

// A letter names one card volume for as long as the card is plugged in, in
// every process: mounting one card's partition where the system's own file
// systems go, unmounting it, or taking the card out moves no other card's
// letter, and the mounted card keeps its letters and says why it cannot be
// used.
TEST_F(LoopDriveTest, ALetterStaysWithItsCardAcrossProcesses) {
    auto first = std::make_unique<PartitionedCard>(work.Root() + "/first.img");
    ASSERT_TRUE(first->Ready()) << first->Why();
    fake::MakeSparseFile(work.Root() + "/second.img", 32768ull * 512);
    LoopDevice second(work.Root() + "/second.img", false);
    ASSERT_FALSE(second.Device().empty()) << second.Error();
    const std::string p1 = first->Device() + "p1", p2 = first->P2();
    std::optional<Mount> mount;

    const std::vector<std::string> cards{p1, p2, second.Device()};
    const Listing start = ListInTwoProcesses(work.Root());
    ASSERT_TRUE(start.AgreeOn(cards));
    const std::string letterP1 = start.Letter(p1), letterP2 = start.Letter(p2), letterSecond = start.Letter(second.Device());
    ASSERT_FALSE(letterP1.empty() || letterP2.empty() || letterSecond.empty());

    struct Step {
        const char* what;
        std::function<void()> change;
        bool firstPlugged;
        bool firstMounted;
    };
    const Step steps[] = {
        {"the first card's p2 mounted outside the desktop's places",
         [&] { ASSERT_TRUE(mount.emplace(p2, work.Root() + "/not-a-desktop-place", "ext2").Mounted()); }, true, true},
        {"unmounted again", [&] { mount.reset(); }, true, false},
        {"the first card taken out", [&] { first.reset(); }, false, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const Listing now = ListInTwoProcesses(work.Root());
        EXPECT_TRUE(now.AgreeOn(cards)) << "two processes at once saw different letters";
        EXPECT_EQ(now.Letter(second.Device()), letterSecond);
        EXPECT_EQ(now.Letter(p1), step.firstPlugged ? letterP1 : "");
        EXPECT_EQ(now.Letter(p2), step.firstPlugged ? letterP2 : "");
        if (step.firstPlugged) {
            const std::string line = now.lines.count(p2) ? now.lines.at(p2) : std::string();
            const std::string why = "in use: " + p2 + " mounted at " + work.Root() + "/not-a-desktop-place";
            EXPECT_EQ(line.find(why) != std::string::npos, step.firstMounted) << line;
        }
        if (step.firstMounted) {
            // The letter refuses its card at the drive check.
            int status = 0;
            const std::string out = RunCommand(std::string(std::getenv("STROVANE_BINARY")) + " fuse --card " +
                                                   letterP2 + " --kernel " + work.Root() + "/second.img",
                                               &status);
            EXPECT_EQ(WEXITSTATUS(status), 1) << out;
            EXPECT_NE(out.find("ERROR: Can't read physical drive name"), std::string::npos) << out;
        }
    }
}

// A card whose partition is mounted through a loop device set up over the
// card's bytes (mount -o loop,offset=...) says where it is mounted, as it
// does when the partition itself is mounted: it is the card in use, not
// something that is not a card.
TEST_F(LoopDriveTest, ACardMountedThroughALoopDeviceOverItsBytesSaysWhereItIsMounted) {
    PartitionedCard card(work.Root() + "/card.img");
    ASSERT_TRUE(card.Ready()) << card.Why();
    const std::string p2 = card.P2();
    const std::string letter = ListInTwoProcesses(work.Root()).Letter(p2);
    ASSERT_FALSE(letter.empty());

    const std::string block = "/sys/class/block/" + fs::path(p2).filename().string();
    const std::string start = RunCommand("cat " + block + "/start"), size = RunCommand("cat " + block + "/size");
    LoopDevice overCard("-o " + std::to_string(std::stoull(start) * 512) + " --sizelimit " +
                            std::to_string(std::stoull(size) * 512) + " " + card.Device(),
                        false);
    ASSERT_FALSE(overCard.Device().empty()) << overCard.Error();
    const std::string dir = work.Root() + "/not-a-desktop-place";
    Mount mount(overCard.Device(), dir, "ext2");
    ASSERT_TRUE(mount.Mounted());

    const Listing now = ListInTwoProcesses(work.Root());
    EXPECT_EQ(now.Letter(p2), letter);
    const std::string line = now.lines.count(p2) ? now.lines.at(p2) : std::string();
    EXPECT_NE(line.find("in use: " + overCard.Device() + " mounted at " + dir), std::string::npos) << line;
}
