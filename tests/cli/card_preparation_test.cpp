// Everything a run prepares on its card comes before its first write: a
// real card (a loop device over a partitioned image) whose first partition
// is mounted where the run's root file system goes, fused by the real
// program as root with no disk service on the bus. A desktop mount that
// cannot be unmounted refuses the run whole with the reason; one that can is
// unmounted by root itself; a mount made by hand under /mnt is left alone
// and refuses the run. Needs root, losetup, partx and mkfs.ext2; skipped
// with the reason elsewhere. Everything attached, mounted or made is undone.
#include "cli/card_files.h"
#include "support/partition_table.h"
#include "support/shell_command.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace cli_test;
namespace fs = std::filesystem;

constexpr std::uint64_t kCardSectors = 131072;  // 64 MiB
constexpr std::uint32_t kP1Start = 2048, kP1Sectors = 40960;

using test_support::ShellOutput;

std::string WhyNotHere() {
    if (::geteuid() != 0)
        return "needs root to attach and mount loop devices";
    for (const char* tool : {"losetup", "partx", "mkfs.ext2"})
        if (ShellOutput(std::string("command -v ") + tool).empty())
            return std::string(tool) + " is not installed";
    return {};
}

bool IsMountPoint(const std::string& path) {
    std::ifstream mounts("/proc/self/mountinfo");
    for (std::string line; std::getline(mounts, line);)
        if (line.find(" " + path + " ") != std::string::npos)
            return true;
    return false;
}

// A 64 MiB card image with one MBR partition at sectors 2048..43007 that
// holds an ext2 file system, on a loop device; the partition mounted
// read-only (so that the file system itself changes no byte of the card)
// in a fresh folder below `place`.
class MountedCard {
public:
    MountedCard(const std::string& image, const std::string& place) {
        MakeSparseCard(image, kCardSectors);
        test_support::WritePartitionTable(image, {{kP1Start, kP1Sectors}});
        int status = 0;
        m_device = ShellOutput("losetup -f --show " + image, &status);
        if (status != 0) {
            m_why = m_device;
            m_device.clear();
            return;
        }
        ShellOutput("partx -a " + m_device);
        for (int i = 0; i < 50 && !fs::exists(Partition()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (const std::string out = ShellOutput("mkfs.ext2 -q -F " + Partition(), &status); status != 0) {
            m_why = "mkfs.ext2: " + out;
            return;
        }
        fs::create_directories(place);
        std::string pattern = place + "/strovane-test-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            m_why = "no folder below " + place;
            return;
        }
        m_mountPoint = pattern;
        if (::mount(Partition().c_str(), m_mountPoint.c_str(), "ext2", MS_RDONLY, nullptr) != 0)
            m_why = "mount: " + std::string(std::strerror(errno));
    }
    ~MountedCard() {
        EndUse();
        if (!m_mountPoint.empty()) {
            if (IsMountPoint(m_mountPoint))
                ::umount(m_mountPoint.c_str());
            ::rmdir(m_mountPoint.c_str());
        }
        if (m_device.empty())
            return;
        ShellOutput("partx -d " + m_device);
        for (int attempt = 0; attempt < 30; ++attempt) {
            int status = 0;
            ShellOutput("losetup -d " + m_device, &status);
            if (status == 0)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    MountedCard(const MountedCard&) = delete;
    MountedCard& operator=(const MountedCard&) = delete;

    // Why the card could not be made; empty when it is ready.
    const std::string& WhyNot() const { return m_why; }
    const std::string& Device() const { return m_device; }
    std::string Partition() const { return m_device + "p1"; }
    const std::string& MountPoint() const { return m_mountPoint; }

    // Something working in the mounted file system (a shell whose current
    // folder it is) until EndUse: the file system cannot be unmounted.
    void BeginUse() {
        m_user = ::fork();
        if (m_user == 0) {
            if (::chdir(m_mountPoint.c_str()) == 0)
                ::pause();
            ::_exit(1);
        }
        // The child is in the folder once the folder is its current one.
        const std::string cwd = "/proc/" + std::to_string(m_user) + "/cwd";
        for (int i = 0; i < 100; ++i) {
            std::error_code ec;
            if (fs::read_symlink(cwd, ec) == fs::path(m_mountPoint))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    void EndUse() {
        if (m_user <= 0)
            return;
        ::kill(m_user, SIGKILL);
        ::waitpid(m_user, nullptr, 0);
        m_user = -1;
    }

private:
    std::string m_device, m_mountPoint, m_why;
    pid_t m_user = -1;
};

class CardPreparationTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = WhyNotHere(); !why.empty())
            GTEST_SKIP() << why;
        // No disk service answers this run: its system bus is a socket
        // that does not exist.
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + folder.Path("no_bus_here")).c_str(), 1);
        MakeImage(folder.Path("u-boot.bin"), 300000, 1);
        MakeImage(folder.Path("zImage"), 2000000, 2);
        MakeImage(folder.Path("rootfs.img"), 1 << 20, 3);
    }
    void TearDown() override { ::unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }

    // A whole run (BL1, BL2, the kernel, then the root file system into the
    // mounted partition) on the card.
    ProgramRun Fuse(const MountedCard& card) {
        return RunFuse({"--card", card.Device(), "--bootloader", "u-boot.bin", "--kernel", "zImage", "--rootfs",
                        "rootfs.img", "--start-sector", std::to_string(kP1Start)},
                       folder.Path(""));
    }

    TempFolder folder;
};

// The ways a run meets a mounted partition where it writes, all as root with
// no disk service: a desktop mount still in use, which the run cannot
// unmount; a mount made by hand under /mnt, which the run leaves alone; a
// desktop mount nobody uses, which root unmounts itself.
TEST_F(CardPreparationTest, AMountWhereTheRunWritesIsUnmountedFirstOrTheRunIsRefusedWhole) {
    struct Case {
        const char* what;
        const char* place;
        bool inUse;
        int status;
        // The lines of standard error; {partition} and {mount} stand for
        // the card's.
        std::vector<std::string> err;
        bool stillMounted;
    };
    const Case cases[] = {
        {"a desktop mount in use", "/media", true, 1,
         {"ERROR: Can not write image file",
          "NOTICE: could not unmount {partition} from {mount}: Device or resource busy; nothing was written"},
         true},
        {"a mount made by hand under /mnt", "/mnt", false, 1,
         {"ERROR: Can not write image file",
          "strovane fuse: card check: sectors 2048 to 18431 lie on a disk or in a part of the card that cannot be "
          "written now (the system's disk, a file system in use that the run leaves mounted, or a read-only card)"},
         true},
        {"a desktop mount nobody uses", "/media", false, 0,
         {"NOTICE: unmounted {partition} from {mount}", "NOTICE: Fusing image done"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MountedCard card(folder.Path("card.img"), c.place);
        ASSERT_EQ(card.WhyNot(), "");
        if (c.inUse)
            card.BeginUse();
        const std::vector<std::uint8_t> before = ReadAll(folder.Path("card.img"));

        const ProgramRun run = Fuse(card);

        card.EndUse();
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        std::vector<std::string> expected;
        for (std::string line : c.err) {
            for (const auto& [name, value] : {std::pair<std::string, std::string>{"{partition}", card.Partition()},
                                              {"{mount}", card.MountPoint()}})
                if (const std::size_t at = line.find(name); at != std::string::npos)
                    line.replace(at, name.size(), value);
            expected.push_back(line);
        }
        EXPECT_EQ(Lines(run.err), expected);
        EXPECT_EQ(IsMountPoint(card.MountPoint()), c.stillMounted);
        const std::vector<std::uint8_t> after = ReadAll(folder.Path("card.img"));
        if (c.status != 0) {
            EXPECT_TRUE(after == before) << "the card was written";
        } else {
            const std::vector<std::uint8_t> rootfs = ReadAll(folder.Path("rootfs.img"));
            EXPECT_TRUE(std::equal(rootfs.begin(), rootfs.end(), after.begin() + kP1Start * 512))
                << "the root file system is not on the card";
        }
    }
}

// The probe prepares its card as a run does: a desktop mount in use where
// its markers would go refuses it before its first marker, with the reason.
TEST_F(CardPreparationTest, AProbeThatCannotUnmountWritesNothing) {
    MountedCard card(folder.Path("card.img"), "/media");
    ASSERT_EQ(card.WhyNot(), "");
    card.BeginUse();
    const std::vector<std::uint8_t> before = ReadAll(folder.Path("card.img"));

    const ProgramRun run = RunCommand("probe", {"--card", card.Device()}, folder.Path(""));

    card.EndUse();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find(": probe failed: could not unmount " + card.Partition() + " from " + card.MountPoint() +
                           ": Device or resource busy; nothing was written\n"),
              std::string::npos)
        << run.out << run.err;
    EXPECT_TRUE(IsMountPoint(card.MountPoint()));
    EXPECT_TRUE(ReadAll(folder.Path("card.img")) == before) << "the card was written";
}

} // namespace
