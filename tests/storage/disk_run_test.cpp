// What a fusing run costs per transfer, counted on the fake machine: the
// card's device is opened once for the whole run, and the check
// before each write reads the mount table once and nothing of the system but
// the card's own entries. Counted with the disk opener and with the kernel's
// notices of every file opened below the fake tree, not with a clock.
#include "platform/storage/card_session.h"
#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/storage.h"
#include "storage/machine_table.h"
#include "storage/storage_test_support.h"
#include "support/card_openers.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace storage_test;
using platform::storage::DiskNamespace;

constexpr int kCardDisk = 8;              // sdb: sdb1 from sector 2048, sdb2 (mounted) from 206848
constexpr std::uint64_t kFirstSector = 2048;
constexpr DWORD kChunkBytes = 64 * 1024;  // a small chunk keeps the fake card's files small
constexpr int kChunks = 5;

// Every file and directory opened below a tree, by path, from the moment the
// recorder is made. The kernel merges an open into the one before it when
// nothing else happened between them, so two opens in a row may count once;
// the opens of the card's node are counted by the opener instead.
class OpenedFiles {
public:
    explicit OpenedFiles(const std::string& root) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        namespace fs = std::filesystem;
        Watch(root);
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
            if (entry.is_directory() && !entry.is_symlink())
                Watch(entry.path().string());
        Take();  // the walk above opened the directories
    }
    ~OpenedFiles() { ::close(m_fd); }
    OpenedFiles(const OpenedFiles&) = delete;
    OpenedFiles& operator=(const OpenedFiles&) = delete;

    bool Ok() const { return m_fd >= 0 && !m_dirs.empty(); }

    // How often each path was opened since the last call.
    std::map<std::string, int> Take() {
        std::map<std::string, int> opened;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t n;
        while ((n = ::read(m_fd, buffer, sizeof buffer)) > 0) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                // A directory's opening shows on its own watch and on its
                // parent's; count it once, from its own.
                if (event->len > 0 && (event->mask & IN_ISDIR) == 0)
                    ++opened[m_dirs[event->wd] + "/" + event->name];
                else if (event->len == 0)
                    ++opened[m_dirs[event->wd]];
                p += sizeof(inotify_event) + event->len;
            }
        }
        return opened;
    }

private:
    void Watch(const std::string& dir) {
        const int wd = ::inotify_add_watch(m_fd, dir.c_str(), IN_OPEN);
        if (wd >= 0)
            m_dirs[wd] = dir;
    }
    int m_fd;
    std::map<int, std::string> m_dirs;
};

bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

struct BuiltMachine : fake::FakeSystem {
    BuiltMachine() { fake::BuildMachine(*this, "/srv/cards"); }
};

class DiskRunCost : public ::testing::Test {
protected:
    void SetUp() override {
        FillPattern(data.bytes, data.length, 3);
    }

    // One run of sectors written and read back through the run's session,
    // as the sector transfer moves them; the error of the last, or 0.
    bool Write(std::uint64_t sector, int disk = kCardDisk) {
        std::uint32_t written = 0;
        error = run->session.Write(disk, sector * 512, data.bytes, kChunkBytes, &written);
        return error == 0 && written == kChunkBytes;
    }
    bool Read(std::uint64_t sector) {
        error = run->session.Read(kCardDisk, sector * 512, back.bytes, kChunkBytes);
        return error == 0 && std::equal(back.bytes, back.bytes + kChunkBytes, data.bytes);
    }
    std::string SysDir(const std::string& name) const {
        return std::filesystem::canonical(machine.Root() + "/sys/block/" + name).string();
    }

    BuiltMachine machine;
    fake::ScopedNamespace scope{machine.Root()};
    // A run on disk, holding it, with the card's opens counted; its plan
    // allows every sector, so that the mounts alone decide.
    void BeginRun(int disk) {
        run.emplace();
        run->session.Hold(disk);
    }
    std::optional<AnywhereRun> run;
    std::uint32_t error = 0;
    std::map<bool, int> opens;  // by whether for writing
    const test_support::OpenerInUse counting{test_support::CountingOpener(opens)};
    AlignedBuffer data{kChunkBytes};
    AlignedBuffer back{kChunkBytes};
};

TEST_F(DiskRunCost, ARunOpensTheCardOnceAndReadsOnlyTheCardsEntriesBeforeEachWrite) {
    OpenedFiles files(machine.Root());
    ASSERT_TRUE(files.Ok());
    BeginRun(kCardDisk);
    for (int chunk = 0; chunk < kChunks; ++chunk) {
        const std::uint64_t sector = kFirstSector + chunk * (kChunkBytes / 512);
        ASSERT_TRUE(Write(sector)) << chunk;
        ASSERT_TRUE(Read(sector)) << chunk;
    }
    run.reset();
    // One open, for reading and writing, serves the lock and every transfer.
    EXPECT_EQ(opens, (std::map<bool, int>{{true, 1}}));

    std::map<std::string, int> opened = files.Take();
    auto times = [&opened](const std::string& path) { return opened.count(path) ? opened.at(path) : 0; };
    // Before each write: the tables of block devices, mounts and swap areas;
    // once more at the run's open, which sees whether the card is in use
    // (and reads the mounts twice: to compare, and for its view).
    EXPECT_EQ(times(machine.Root() + "/proc/partitions"), kChunks + 1);
    EXPECT_EQ(times(machine.Root() + "/proc/self/mountinfo"), kChunks + 2);
    EXPECT_EQ(times(machine.Node("sdb1")), kChunks);  // each write's claim on the partition it lands in
    // Besides the tables, only the card's own entries (sdb and its
    // partitions) are read, not what describes it (vendor, model, its bus);
    // of the other disks, only which file a loop device stands for, which
    // tells the loop devices set up over the card. As nothing changed
    // during the run, each of those was read once, for the first write.
    const std::string card = SysDir("sdb");
    for (const auto& [path, count] : opened) {
        const bool tables = path.rfind(machine.Root() + "/proc/", 0) == 0;
        const bool cardEntry = path.rfind(card + "/", 0) == 0 || path == card;
        const bool cardNode = path.rfind(machine.Node("sdb"), 0) == 0;
        const bool loopBacking = path == machine.Root() + "/sys/block" ||
                                 (path.find("/block/loop") != std::string::npos && EndsWith(path, "/loop/backing_file"));
        EXPECT_TRUE(tables || cardEntry || cardNode || loopBacking) << path << " opened " << count << " times";
        if (cardEntry || loopBacking) {
            EXPECT_EQ(count, 1) << path;
        }
        EXPECT_EQ(path.find("vendor"), std::string::npos) << path;
        EXPECT_EQ(path.find("model"), std::string::npos) << path;
    }

    // The next run opens the card again.
    BeginRun(kCardDisk);
    ASSERT_TRUE(Read(kFirstSector));
    run.reset();
    EXPECT_EQ(opens, (std::map<bool, int>{{true, 2}}));
}

TEST_F(DiskRunCost, EveryWriteOfARunIsCheckedAgainstTheMountsOfThatMoment) {
    BeginRun(kCardDisk);
    ASSERT_TRUE(Write(kFirstSector));
    // Mounted during the run: the next write into it is refused, and nothing
    // reaches the card.
    machine.Mount("sdb1", "/media/other");
    const std::uint64_t next = kFirstSector + kChunkBytes / 512;
    const std::vector<std::uint8_t> before = ReadBytes(machine.Node("sdb"), next * 512, kChunkBytes);
    EXPECT_FALSE(Write(next));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadBytes(machine.Node("sdb"), next * 512, kChunkBytes), before);
    // The partition that was mounted before the run stays refused, the
    // partition table's sectors stay allowed, and reads still go through.
    EXPECT_FALSE(Write(206848));
    EXPECT_TRUE(Write(0));
    EXPECT_TRUE(Read(0));
    EXPECT_EQ(opens, (std::map<bool, int>{{true, 1}}));
}

// The card's entries are read again when the system's block devices
// changed since the last write: a volume stacked on the card's partition, or
// on a loop device set up over the card, during the run makes the next
// write into it refused, with nothing reaching the card.
TEST_F(DiskRunCost, ADeviceStackedOnTheCardDuringARunRefusesTheNextWriteIntoIt) {
    struct Case {
        const char* what;
        std::function<void(fake::FakeSystem&)> change;
    };
    const Case cases[] = {
        {"a volume on sdb1", [](fake::FakeSystem& m) { m.AddStacked("dm-7", {"sdb1"}, 204800); }},
        {"a volume on a loop over sdb",
         [](fake::FakeSystem& m) {
             m.AddDisk({.name = "loop6", .bus = fake::Bus::virtual_, .sectors = fake::kSdCardSectors,
                        .backingFile = "/dev/sdb"});
             m.AddStacked("dm-8", {"loop6"}, fake::kSdCardSectors);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuiltMachine changing;
        const fake::ScopedNamespace on(changing.Root());
        BeginRun(kCardDisk);
        ASSERT_TRUE(Write(kFirstSector));
        c.change(changing);
        const std::uint64_t next = kFirstSector + kChunkBytes / 512;
        const std::vector<std::uint8_t> before = ReadBytes(changing.Node("sdb"), next * 512, kChunkBytes);
        EXPECT_FALSE(Write(next));
        EXPECT_EQ(error, ERROR_ACCESS_DENIED);
        EXPECT_EQ(ReadBytes(changing.Node("sdb"), next * 512, kChunkBytes), before);
        run.reset();
    }
}

TEST_F(DiskRunCost, ARunServesOnlyItsOwnDiskAndNeverOpensTheSystemDiskForWriting) {
    BeginRun(0);
    EXPECT_FALSE(Write(0, 0));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(opens.empty());  // the system disk never reached the opener
    BeginRun(kCardDisk);
    EXPECT_FALSE(Write(0, 0));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    ASSERT_TRUE(Write(kFirstSector));
    // Another card during the run is not the run's: nothing is written to
    // it, and it never reaches the run's opener.
    EXPECT_FALSE(Write(kFirstSector, 13));
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
    EXPECT_EQ(opens, (std::map<bool, int>{{true, 1}}));
}

} // namespace
