// The tool as a desktop user: no rights to the card's device node, the
// system's disk service (UDisks2) and polkit started by the test on a system
// bus of its own. With a polkit rule that grants the test user the UDisks2
// actions, "strovane fuse" and the window's START fuse a loop device; a
// partition that UDisks2 mounted in the run's way is unmounted first;
// without the rule nothing is written and the command line says why.
#include "support/other_namespace_mount.h"
#include "udisks/desktop_user.h"
#include "udisks/disk_service.h"
#include "udisks/loop_card.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <unistd.h>


#include <cstdio>
#include <memory>
#include <sstream>

namespace {

using namespace udisks_test;

constexpr int kBootloaderBytes = 300000;
constexpr int kKernelBytes = 2000000;
constexpr int kRootfsBytes = 1048576;
constexpr int kRootfsStart = 2048;
// The layout of the 64 MiB card with the dialog's defaults (SRAM 8K, eFuse
// 1K, bootloader partition 512K, kernel partition 4M).
constexpr int kBl1Start = 131054;
constexpr int kBl1Bytes = 8192;
constexpr int kBl2Start = 129998;
constexpr int kBl2Bytes = 1056 * 512;
constexpr int kKernelStart = 121806;
constexpr int kChunkBytes = 8388608;

QByteArray MakeImage(const QString& path, int length, int seed) {
    QByteArray bytes(length, '\0');
    for (int i = 0; i < length; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == length);
    file.setPermissions(file.permissions() | QFile::ReadOther);
    return bytes;
}

// The card after the worked example: BL1 with its checksum in its last 4
// bytes, BL2 zero-filled to 1056 sectors, the kernel, the root file system
// written in whole 8 MiB chunks.
QByteArray Fused(QByteArray card, const QByteArray& bootloader, const QByteArray& kernel, const QByteArray& rootfs) {
    auto place = [&](int sector, const QByteArray& bytes, int length) {
        QByteArray block = bytes.left(length);
        block.append(QByteArray(length - block.size(), '\0'));
        card.replace(sector * 512, length, block);
    };
    QByteArray bl1 = bootloader.left(kBl1Bytes);
    quint32 checksum = 0;
    for (int i = 0; i < kBl1Bytes - 4; ++i)
        checksum += static_cast<quint8>(bl1[i]);
    for (int i = 0; i < 4; ++i)
        bl1[kBl1Bytes - 4 + i] = static_cast<char>((checksum >> (8 * i)) & 0xFF);
    place(kBl1Start, bl1, kBl1Bytes);
    place(kBl2Start, bootloader, kBl2Bytes);
    place(kKernelStart, kernel, (kKernelBytes + 511) / 512 * 512);
    place(kRootfsStart, rootfs, kChunkBytes);
    return card;
}

// Where two card contents first differ, for a readable failure.
std::string FirstDifference(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return "first difference at byte " + std::to_string(i) + " (sector " + std::to_string(i / 512) + ")";
    return "same";
}

bool Mounted(const std::string& kernelName) {
    QFile mounts("/proc/self/mountinfo");
    return mounts.open(QIODevice::ReadOnly) &&
           mounts.readAll().contains(QByteArray(" /dev/") + kernelName.c_str() + " ");
}

class DesktopUserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (::geteuid() != 0) {
            s_whyNot = "needs root to start the system's services and create a test user";
            return;
        }
        s_folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/strovane-udisks-XXXXXX");
        QFile::setPermissions(s_folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                    QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                    QFile::ExeOther);
        s_user = std::make_unique<DesktopUser>();
        s_service = std::make_unique<DiskService>(s_folder->path());
        s_whyNot = !s_user->WhyNot().empty() ? s_user->WhyNot() : s_service->WhyNot();
        if (!s_whyNot.empty())
            return;
        // The programs, where the test user can run them: the build folder
        // may lie in a home folder that is closed to other users.
        for (const char* variable : {"STROVANE_BINARY", "STROVANE_WINDOW_RUN"}) {
            const QString copy = s_folder->path() + "/" + QFileInfo(qEnvironmentVariable(variable)).fileName();
            if (!QFile::copy(qEnvironmentVariable(variable), copy))
                s_whyNot = std::string("cannot copy ") + variable;
        }
    }
    static void TearDownTestSuite() {
        s_service.reset();
        s_user.reset();
        s_folder.reset();
    }

    void SetUp() override {
        if (!s_whyNot.empty())
            GTEST_SKIP() << s_whyNot;
        images.bootloader = MakeImage(Path("u-boot.bin"), kBootloaderBytes, 1);
        images.kernel = MakeImage(Path("zImage"), kKernelBytes, 2);
        images.rootfs = MakeImage(Path("rootfs.img"), kRootfsBytes, 3);
    }

    // Skips where the machine gives no loop device; fails on any other fault
    // of the card. True when the test is to end here.
    bool SkippedWithoutLoopDevice(const LoopCard& card) {
        if (card.Name().empty())
            [&] { GTEST_SKIP() << card.WhyNot(); }();
        else
            [&] { ASSERT_EQ(card.WhyNot(), ""); }();
        return IsSkipped() || HasFatalFailure();
    }

    // Skips where the machine gives no loop device; else waits until the
    // disk service lists the card, or with a partition the file system on
    // it. True when the test may go on.
    bool CardReady(const LoopCard& card, bool withPartition) {
        if (SkippedWithoutLoopDevice(card))
            return false;
        [&] {
            ASSERT_TRUE(withPartition ? s_service->WaitForBlock(card.PartitionName(), true)
                                      : s_service->WaitForBlock(card.Name(), false));
        }();
        return !HasFatalFailure();
    }

    static QString Path(const QString& name) { return s_folder->path() + "/" + name; }
    static QString BusVariable() { return "DBUS_SYSTEM_BUS_ADDRESS=" + s_service->BusAddress(); }

    // The letter the test user's tool gives the card's device ("D"), once
    // udev and the disk service have taken in the new device.
    static QString LetterOf(const std::string& devicePath) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const CommandResult listed =
                s_user->Run(Path("strovane"), {"--list-drives"}, {BusVariable()}, s_folder->path());
            std::istringstream lines(listed.out);
            for (std::string line; std::getline(lines, line);)
                if (line.find("  " + devicePath + "  ") != std::string::npos)
                    return QString::fromStdString(line.substr(0, 1));
            QThread::msleep(100);
        }
        return {};
    }

    // Mounts the card's partition through the disk service, as a desktop does
    // when the card is inserted; the mount point, empty when that failed.
    QString MountAsDesktop(const LoopCard& card) {
        QString mountPoint;
        const std::string error = s_service->CallBlock(card.PartitionName(), "org.freedesktop.UDisks2.Filesystem",
                                                       "Mount", {QVariantMap{}}, &mountPoint);
        EXPECT_EQ(error, "");
        return error.empty() ? mountPoint : QString();
    }

    // A partitioned card whose partition the desktop mounted, once the disk
    // service lists it: the mount point, empty when the test is to end here.
    QString MountedByDesktop(const LoopCard& card) {
        if (!CardReady(card, true))
            return {};
        const QString mountPoint = MountAsDesktop(card);
        [&] { ASSERT_FALSE(mountPoint.isEmpty()); }();
        return mountPoint;
    }

    // After a run that had to leave the desktop's mount alone: still mounted,
    // never unmounted (unmountCalls), the card's bytes as before; then the
    // mount goes, as the desktop would take it away.
    void ExpectMountAndCardLeftAlone(const LoopCard& card, const QString& mountPoint, const QByteArray& before,
                                     const std::vector<int>& unmountCalls) {
        EXPECT_TRUE(Mounted(card.PartitionName()));
        EXPECT_EQ(unmountCalls, (std::vector<int>{0})) << "Unmount calls";
        EXPECT_TRUE(card.Bytes() == before) << "nothing written";
        ASSERT_EQ(s_service->CallBlock(card.PartitionName(), "org.freedesktop.UDisks2.Filesystem", "Unmount",
                                       {QVariantMap{}}, nullptr),
                  "");
        QDir().rmdir(QFileInfo(mountPoint).path());
    }

    // volumePath: the card's device, or its partition where it has one;
    // options: more options of fuse, such as --dry-run.
    CommandResult FuseAsUser(const std::string& volumePath, const QStringList& options = {}) {
        const QString letter = LetterOf(volumePath);
        EXPECT_FALSE(letter.isEmpty()) << volumePath << " has no letter";
        return s_user->Run(Path("strovane"),
                           QStringList{"fuse"} + options +
                               QStringList{"--card", letter, "--bootloader", Path("u-boot.bin"), "--kernel", Path("zImage"),
                            "--rootfs", Path("rootfs.img"), "--start-sector", QString::number(kRootfsStart)},
                           {BusVariable()}, s_folder->path());
    }

    // The real dialog as the test user, START pressed on the card's volume
    // (the card's device, or its partition) with the worked example's
    // images; more: variables for window_run.cpp.
    CommandResult RunWindow(const std::string& volumePath, const QStringList& more = {}) {
        return s_user->Run(Path(QFileInfo(qEnvironmentVariable("STROVANE_WINDOW_RUN")).fileName()),
                           {"--gtest_filter=DialogTest.StartFusesTheCard"},
                           QStringList{BusVariable(), "STROVANE_TEST_DEVICE=" + QString::fromStdString(volumePath),
                                       "STROVANE_TEST_BOOTLOADER=" + Path("u-boot.bin"),
                                       "STROVANE_TEST_KERNEL=" + Path("zImage"), "STROVANE_TEST_ROOTFS=" + Path("rootfs.img"),
                                       "STROVANE_TEST_START_SECTOR=" + QString::number(kRootfsStart)} +
                               more,
                           s_folder->path());
    }

    // What the card holds after the worked example, when it held before.
    QByteArray FusedFrom(const QByteArray& before) const {
        return Fused(before, images.bootloader, images.kernel, images.rootfs);
    }

    // Runs one test of the window program as the test user, in front of card.
    static CommandResult RunWindow(const char* test, const LoopCard& card, const QStringList& variables = {}) {
        return s_user->Run(Path(QFileInfo(qEnvironmentVariable("STROVANE_WINDOW_RUN")).fileName()),
                           {QString("--gtest_filter=DialogTest.") + test},
                           QStringList{BusVariable(), "STROVANE_TEST_DEVICE=" + QString::fromStdString(card.DevicePath())} +
                               variables,
                           s_folder->path());
    }

    struct {
        QByteArray bootloader, kernel, rootfs;
    } images;

    static inline std::string s_whyNot;
    static inline std::unique_ptr<QTemporaryDir> s_folder;
    static inline std::unique_ptr<DesktopUser> s_user;
    static inline std::unique_ptr<DiskService> s_service;
};

// The whole worked example onto a card whose node the user may not open:
// one OpenDevice and one polkit check for the whole run.
TEST_F(DesktopUserTest, FuseOpensTheCardOnceThroughTheDiskService) {
    ASSERT_TRUE(s_service->SetPolicy(s_user->Name()));
    LoopCard card(s_folder->path(), false);
    if (!CardReady(card, false))
        return;
    const QByteArray before = card.Bytes();

    ASSERT_TRUE(s_service->StartCounting());
    QElapsedTimer timer;
    timer.start();
    const CommandResult run = FuseAsUser(card.DevicePath());
    const qint64 elapsedMs = timer.elapsed();
    const std::vector<int> calls = s_service->CountCalls({"OpenDevice", "CheckAuthorization"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "NOTICE: Fusing image done\n");
    const QByteArray expected = FusedFrom(before);
    EXPECT_TRUE(card.Bytes() == expected) << FirstDifference(card.Bytes(), expected);
    EXPECT_EQ(calls, (std::vector<int>{1, 1})) << "OpenDevice calls, polkit checks";
    std::printf("[ figures  ] strovane fuse as %s onto %s: %lld ms, OpenDevice calls %d, polkit checks %d\n",
                s_user->Name().c_str(), card.DevicePath().c_str(), static_cast<long long>(elapsedMs), calls[0],
                calls[1]);
}

// A file system that UDisks2 mounted where the root file system goes is
// unmounted before the run writes, and the command line says so.
TEST_F(DesktopUserTest, FuseUnmountsAPartitionTheDesktopMounted) {
    ASSERT_TRUE(s_service->SetPolicy(s_user->Name()));
    LoopCard card(s_folder->path(), true);
    if (!CardReady(card, true))
        return;
    const QString mountPoint = MountAsDesktop(card);
    ASSERT_FALSE(mountPoint.isEmpty());
    ASSERT_TRUE(Mounted(card.PartitionName()));
    const QByteArray before = card.Bytes();

    ASSERT_TRUE(s_service->StartCounting());
    const CommandResult run = FuseAsUser("/dev/" + card.PartitionName());
    const std::vector<int> calls = s_service->CountCalls({"OpenDevice", "Unmount", "CheckAuthorization"});

    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "NOTICE: unmounted /dev/" + card.PartitionName() + " from " + mountPoint.toStdString() +
                           "\nNOTICE: Fusing image done\n");
    EXPECT_FALSE(Mounted(card.PartitionName()));
    QDir().rmdir(QFileInfo(mountPoint).path());  // the disk service's folder for root's mounts, when empty
    const QByteArray after = card.Bytes();
    const QByteArray expected = FusedFrom(before);
    // Unmounting wrote the file system's superblock, which the root file
    // system then replaced; the rest of the card is exactly as planned.
    EXPECT_TRUE(after == expected) << FirstDifference(after, expected);
    // The card, opened while the partition was still mounted, cannot be held
    // whole: the partition is claimed on its own once it is unmounted.
    EXPECT_EQ(calls, (std::vector<int>{2, 1, 3})) << "OpenDevice, Unmount calls, polkit checks";
    std::printf("[ figures  ] with a partition mounted by root: OpenDevice calls %d, Unmount calls %d, polkit "
                "checks %d\n",
                calls[0], calls[1], calls[2]);
}

// A plan of the run writes nothing, so it leaves the desktop's mount of the
// card alone and asks for no right to write.
TEST_F(DesktopUserTest, ADryRunLeavesTheDesktopMountAlone) {
    ASSERT_TRUE(s_service->SetPolicy(s_user->Name()));
    LoopCard card(s_folder->path(), true);
    const QString mountPoint = MountedByDesktop(card);
    if (mountPoint.isEmpty())
        return;
    const QByteArray before = card.Bytes();

    ASSERT_TRUE(s_service->StartCounting());
    const CommandResult run = FuseAsUser("/dev/" + card.PartitionName(), {"--dry-run"});
    const std::vector<int> calls = s_service->CountCalls({"Unmount"});

    EXPECT_EQ(run.status, 0) << run.err;
    ExpectMountAndCardLeftAlone(card, mountPoint, before, calls);
}

// A run whose plan holds a refusal (here a root file system of 2 GiB, too
// long to be counted) writes nothing and unmounts nothing: the desktop's
// mount of the card stays where the run would have written.
TEST_F(DesktopUserTest, ARefusedRunLeavesTheCardAndTheDesktopMountAlone) {
    ASSERT_TRUE(s_service->SetPolicy(s_user->Name()));
    LoopCard card(s_folder->path(), true);
    if (!CardReady(card, true))
        return;
    const QString mountPoint = MountAsDesktop(card);
    ASSERT_FALSE(mountPoint.isEmpty());
    ASSERT_TRUE(QFile(Path("rootfs.img")).resize(qint64{2147483648}));
    const QByteArray before = card.Bytes();

    ASSERT_TRUE(s_service->StartCounting());
    const CommandResult run = FuseAsUser("/dev/" + card.PartitionName());
    const std::vector<int> calls = s_service->CountCalls({"Unmount"});

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ERROR: Check the partition and file size\nstrovane fuse: rootfs check: the root file-system "
                       "image is 2147483648 bytes; at most 2147483647 can be fused\n");
    ExpectMountAndCardLeftAlone(card, mountPoint, before, calls);
}

// A partition mounted where this process cannot see it (another mount
// namespace) is claimed through the disk service too: the claim fails
// before the first write, and the run is refused whole with the reason.
TEST_F(DesktopUserTest, APartitionInUseElsewhereIsNotWritten) {
    ASSERT_TRUE(s_service->SetPolicy(s_user->Name()));
    LoopCard card(s_folder->path(), true);
    if (!CardReady(card, true))
        return;
    MountInOtherNamespace hidden("/dev/" + card.PartitionName(), Path("elsewhere").toStdString());
    ASSERT_TRUE(hidden.Mounted()) << "unshare could not mount /dev/" << card.PartitionName();
    ASSERT_FALSE(Mounted(card.PartitionName()));
    const QByteArray before = card.Bytes();

    const CommandResult run = FuseAsUser("/dev/" + card.PartitionName());
    const QByteArray after = card.Bytes();  // before the unmount writes its superblock

    hidden.End();
    EXPECT_EQ(run.status, 1);
    // The card's bootloader comes first, outside the partitions: the card,
    // which cannot be claimed whole, is what another program holds.
    EXPECT_EQ(run.err, "ERROR: Can not write image file\nNOTICE: " + card.DevicePath() +
                           " is held by another program; nothing was written\n");
    EXPECT_TRUE(after == before) << "the card was written";
}

// Without the rule polkit refuses: nothing is written, and the command line
// adds why to the drive check's message.
TEST_F(DesktopUserTest, WithoutTheRuleNothingIsWritten) {
    ASSERT_TRUE(s_service->SetPolicy(""));
    LoopCard card(s_folder->path(), false);
    if (!CardReady(card, false))
        return;

    const CommandResult run = FuseAsUser(card.DevicePath());

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ERROR: Can not get whole sector size\n"
                       "strovane fuse: not allowed to open " +
                           card.DevicePath() +
                           ": Not authorized to perform operation "
                           "(org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain)\n");
    EXPECT_EQ(card.Bytes().count('\0'), static_cast<qsizetype>(kCardSectors * 512)) << "nothing written";
}

// With no disk service on the bus, the command line says what to do: udisks2
// is installed here (the tests start its service), so it says that the
// service does not answer, not to install it.
TEST_F(DesktopUserTest, WithoutTheDiskServiceTheCommandLineSaysWhatToDo) {
    LoopCard card(s_folder->path(), false);
    if (SkippedWithoutLoopDevice(card))
        return;
    const QString letter = LetterOf(card.DevicePath());
    ASSERT_FALSE(letter.isEmpty());

    const CommandResult run = s_user->Run(
        Path("strovane"), {"fuse", "--card", letter, "--kernel", Path("zImage")},
        {"DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + Path("no_bus_here")}, s_folder->path());

    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "ERROR: Can't read physical drive name\nstrovane fuse: not allowed to open " +
                           card.DevicePath() +
                           ": run as root, or start the disk service (udisks2 is installed, but its service does "
                           "not answer: no system bus)\n");
    EXPECT_EQ(card.Bytes().count('\0'), static_cast<qsizetype>(kCardSectors * 512)) << "nothing written";
}

// The window as the test user: the card's letter picked in the list, the
// images browsed and START pressed on the real dialog.
TEST_F(DesktopUserTest, TheWindowFusesTheCard) {
    ASSERT_TRUE(s_service->SetPolicy(s_user->Name()));
    LoopCard card(s_folder->path(), false);
    if (!CardReady(card, false))
        return;
    const QByteArray before = card.Bytes();

    ASSERT_TRUE(s_service->StartCounting());
    const CommandResult run = RunWindow(card.DevicePath());

    const std::vector<int> calls = s_service->CountCalls({"OpenDevice", "CheckAuthorization"});

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const QByteArray expected = FusedFrom(before);
    EXPECT_TRUE(card.Bytes() == expected) << FirstDifference(card.Bytes(), expected);
    // Once for the letter's size query, once for the whole run.
    EXPECT_EQ(calls, (std::vector<int>{2, 2})) << "OpenDevice calls, polkit checks";
    std::printf("[ figures  ] the window as %s, letter picked and START: OpenDevice calls %d, polkit checks %d\n",
                s_user->Name().c_str(), calls[0], calls[1]);
}

// Without the rule the window's pick of the card shows the check's message,
// then why polkit refused, and no size: the size of the card picked before
// is gone.
TEST_F(DesktopUserTest, TheWindowSaysWhyAPickIsRefused) {
    ASSERT_TRUE(s_service->SetPolicy(""));
    LoopCard card(s_folder->path(), false);
    if (!CardReady(card, false))
        return;

    const CommandResult run = RunWindow("ARefusedPickSaysWhyAndShowsNoSize", card);

    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test."), std::string::npos) << run.out;
    EXPECT_EQ(card.Bytes().count('\0'), static_cast<qsizetype>(kCardSectors * 512)) << "nothing written";
}

// The window asks before it unmounts a file system the desktop mounted in
// the run's way, naming the mount point: Yes unmounts and fuses; No ends
// the run with the mount in place and every byte of the card as it was.
TEST_F(DesktopUserTest, TheWindowAsksBeforeUnmounting) {
    ASSERT_TRUE(s_service->SetPolicy(s_user->Name()));
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        LoopCard card(s_folder->path(), true);
        const QString mountPoint = MountedByDesktop(card);
        if (mountPoint.isEmpty())
            return;
        const QByteArray before = card.Bytes();

        const CommandResult run = RunWindow("/dev/" + card.PartitionName(),
                                            {"STROVANE_TEST_MOUNT_POINT=" + mountPoint,
                                             QString("STROVANE_TEST_UNMOUNT=") + (yes ? "yes" : "no")});

        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(Mounted(card.PartitionName()), !yes);
        const QByteArray after = card.Bytes();
        if (yes) {
            const QByteArray expected = FusedFrom(before);
            EXPECT_TRUE(after == expected) << FirstDifference(after, expected);
        } else {
            EXPECT_TRUE(after == before) << FirstDifference(after, before);
            EXPECT_EQ(s_service->CallBlock(card.PartitionName(), "org.freedesktop.UDisks2.Filesystem", "Unmount",
                                           {QVariantMap{}}, nullptr),
                      "");
        }
        QDir().rmdir(QFileInfo(mountPoint).path());
    }
}

} // namespace
