// A capacity probe killed (SIGKILL) at each of its writes to a genuine card:
// the card, a FUSE file system under a loop device, holds back its Nth
// write, the probe is killed while it waits in that write, and the write
// then goes through. The next probe of the card, or once a fuse run,
// puts back every sector the killed probe left marked from its undo file;
// afterwards the card holds every byte it held before the killed probe, and
// the undo file is gone.
#include "cli/card_files.h"
#include "station/station_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using cli_test::RunCommand;
using cli_test::TempFolder;
using namespace station_test;
using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kCardBytes = 16 * kMiB;  // room for the run's 8 MiB root file-system chunk
constexpr std::size_t kSector = 512;
constexpr std::uint64_t kRunStart = 2048;  // the fuse run's --start-sector: below it the run writes nothing
const std::filesystem::path kUndoFolder = "/var/lib/strovane/probe-undo";  // root's

using Bytes = std::vector<std::uint8_t>;

// The card's control folder (fake_card_fs.py): arms the card to hold its
// Nth write, tells when it holds it, lets it go. Never leaves a write held.
class WriteHold {
public:
    explicit WriteHold(std::string folder) : m_folder(std::move(folder)) {
        std::filesystem::create_directories(m_folder);
    }
    ~WriteHold() { Go(); }
    WriteHold(const WriteHold&) = delete;
    WriteHold& operator=(const WriteHold&) = delete;

    void Arm(int write) {
        std::filesystem::remove(Path("count"));
        Put("at", std::to_string(write));
    }
    void Disarm() { std::filesystem::remove(Path("at")); }
    bool Held() const { return std::filesystem::exists(Path("stopped")); }
    void Go() { Put("go", ""); }
    // The writes counted since the card was armed.
    int Count() const {
        int count = 0;
        std::ifstream(Path("count")) >> count;
        return count;
    }

private:
    std::string Path(const std::string& name) const { return m_folder + "/" + name; }
    void Put(const std::string& name, const std::string& text) {
        std::ofstream(Path(name + ".new")) << text;
        std::error_code failed;  // seen as the card never holding or going on
        std::filesystem::rename(Path(name + ".new"), Path(name), failed);
    }
    std::string m_folder;
};

// Writes fresh random bytes over the whole card; what it now holds.
Bytes Fill(const std::string& card, std::uint64_t seed) {
    std::mt19937_64 random(seed);
    Bytes bytes(kCardBytes);
    for (std::size_t at = 0; at < bytes.size(); at += 8) {
        const std::uint64_t word = random();
        std::copy_n(reinterpret_cast<const std::uint8_t*>(&word), 8, bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    std::fstream file(card, std::ios::in | std::ios::out | std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    file.flush();
    return bytes;
}

// The sectors in which the card's bytes differ from `before`.
std::size_t SectorsChanged(const Bytes& before, const Bytes& now) {
    if (now.size() != before.size())
        return before.size() / kSector;
    std::size_t changed = 0;
    for (std::size_t at = 0; at < before.size(); at += kSector)
        changed += !std::equal(before.begin() + static_cast<std::ptrdiff_t>(at),
                               before.begin() + static_cast<std::ptrdiff_t>(at + kSector),
                               now.begin() + static_cast<std::ptrdiff_t>(at));
    return changed;
}

// The undo files of the card whose file is `card`: its description, in each
// file's header, names that file. Probes of other tests' cards may run
// beside this one and keep undo files of their own in the same folder.
std::set<std::filesystem::path> UndoFiles(const std::string& card) {
    std::set<std::filesystem::path> files;
    std::error_code none;
    for (const auto& entry : std::filesystem::directory_iterator(kUndoFolder, none)) {
        std::ifstream in(entry.path());
        std::string head, header;
        std::getline(in, head);
        std::getline(in, header);
        if (header.find(card) != std::string::npos)
            files.insert(entry.path());
    }
    return files;
}

// The undo files of the card made since `before` was listed.
std::vector<std::filesystem::path> NewUndoFiles(const std::string& card, const std::set<std::filesystem::path>& before) {
    std::vector<std::filesystem::path> made;
    for (const std::filesystem::path& file : UndoFiles(card))
        if (!before.contains(file))
            made.push_back(file);
    return made;
}

std::string PutBackLine(char letter, std::size_t sectors, const std::filesystem::path& undo) {
    return std::string(1, letter) + ": put back " + std::to_string(sectors) +
           " sectors that an interrupted probe had left marked (saved in " + undo.string() + ", now removed)\n";
}

// Makes a bootloader, a kernel and a root file system in folder; the options
// that fuse them onto the card with the letter given.
std::vector<std::string> ImageOptions(const TempFolder& folder, char letter) {
    cli_test::MakeImage(folder.Path("u-boot.bin"), 300000, 1);
    cli_test::MakeImage(folder.Path("zImage"), 200000, 2);
    cli_test::MakeImage(folder.Path("rootfs.img"), kMiB, 3);
    return {"--card",   std::string(1, letter), "--bootloader", "u-boot.bin",
            "--kernel", "zImage",               "--rootfs",     "rootfs.img",
            "--start-sector", std::to_string(kRunStart)};
}

TEST(ProbeKilled, TheNextProbeOrRunPutsBackEverySectorItLeftMarked) {
    if (geteuid() != 0)
        GTEST_SKIP() << "loop devices and FUSE mounts need root";
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no FUSE here (/dev/fuse)";
    TempFolder folder;
    FakeCardFiles card(folder.Path("card"), kCardBytes, kCardBytes, "wrap", folder.Path("control"));
    ASSERT_EQ(card.WhyNot(), "");
    LoopDevice loop(card.File());
    ASSERT_EQ(loop.WhyNot(), "");
    // After the card and its loop device: a write still held goes through
    // before the loop device is detached and the card unmounted.
    WriteHold hold(folder.Path("control"));
    const std::optional<char> letter = LetterOf(loop.Device());
    ASSERT_TRUE(letter) << loop.Device() << " has no drive letter:\n" << ListedDrives();
    const std::string l(1, *letter);
    const std::string probeOk = l + ": capacity ok (" + std::to_string(kCardBytes / kSector) + " sectors)\n";
    const std::vector<std::string> fuse = ImageOptions(folder, *letter);

    // Only the undo files this test makes are looked at, and any it leaves go.
    const std::set<std::filesystem::path> undoBefore = UndoFiles(card.File());
    const std::shared_ptr<void> tidy(nullptr, [&](void*) {
        for (const std::filesystem::path& file : NewUndoFiles(card.File(), undoBefore))
            std::filesystem::remove(file);
    });

    // A whole probe, counted: the writes it makes reach the card as `writes`
    // FUSE writes. Its random places vary the count a little from one probe
    // to the next.
    const Bytes first = Fill(card.File(), 1);
    hold.Arm(1 << 30);
    const cli_test::ProgramRun counted = RunCommand("probe", {"--card", l}, "/");
    const int writes = hold.Count();
    hold.Disarm();
    ASSERT_EQ(counted.status, 0) << counted.out << counted.err;
    ASSERT_NE(counted.out.find(probeOk), std::string::npos) << counted.out;
    ASSERT_EQ(SectorsChanged(first, cli_test::ReadAll(card.File())), 0u) << "the whole probe changed the card";
    ASSERT_GE(writes, 4) << "the probe's writes did not reach the card as counted";

    const int fuseAt = writes / 2;
    int killedMarked = 0, killedRestored = 0;
    // Held at each write of the counted probe, and past its last for as long
    // as later probes, whose random places may be more, still reach the
    // write asked for.
    for (int n = 1; n <= writes + 64; ++n) {
        SCOPED_TRACE("probe killed at write " + std::to_string(n) + " of " + std::to_string(writes));
        const Bytes before = Fill(card.File(), 1000 + static_cast<std::uint64_t>(n));
        hold.Arm(n);
        Background killed({"probe", "--card", l});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        bool ended = false;
        while (!hold.Held() && !(ended = killed.Ended(20ms)) && std::chrono::steady_clock::now() < deadline) {
        }
        if (!hold.Held()) {
            // This probe made fewer writes than n: it ran whole.
            hold.Disarm();
            if (!ended) {
                killed.Kill();
                hold.Go();
            }
            ASSERT_TRUE(ended) << "the probe was neither held nor ended:\n" << killed.Output();
            EXPECT_EQ(killed.Wait(10s), 0) << killed.Output();
            EXPECT_EQ(SectorsChanged(before, cli_test::ReadAll(card.File())), 0u) << "a whole probe changed the card";
            EXPECT_TRUE(NewUndoFiles(card.File(), undoBefore).empty()) << "a whole probe left its undo file";
            if (n > writes)
                break;
            continue;
        }
        killed.Kill();
        hold.Go();
        EXPECT_EQ(killed.Wait(10s), -1) << "the probe was not killed:\n" << killed.Output();

        // What the killed probe left: its marked sectors, and its undo file.
        const std::size_t marked = SectorsChanged(before, cli_test::ReadAll(card.File()));
        ++(marked > 0 ? killedMarked : killedRestored);
        const std::vector<std::filesystem::path> undo = NewUndoFiles(card.File(), undoBefore);
        ASSERT_EQ(undo.size(), 1u) << "the killed probe left no undo file, or several";

        const bool runFuse = n == fuseAt;
        const cli_test::ProgramRun next =
            runFuse ? RunCommand("fuse", fuse, folder.Path("")) : RunCommand("probe", {"--card", l}, "/");
        EXPECT_EQ(next.status, 0) << next.out << next.err;
        const bool said = next.out.find(PutBackLine(*letter, marked, undo[0])) != std::string::npos;
        EXPECT_EQ(said, marked > 0) << marked << " sectors were left marked; the " << (runFuse ? "run" : "probe")
                                    << " said:\n"
                                    << next.out << next.err;
        const Bytes after = cli_test::ReadAll(card.File());
        if (runFuse) {
            const auto low = static_cast<std::ptrdiff_t>(kRunStart * kSector);
            EXPECT_EQ(SectorsChanged({before.begin(), before.begin() + low}, {after.begin(), after.begin() + low}), 0u)
                << "the run left sectors below " << kRunStart << " changed";
        } else {
            EXPECT_NE(next.out.find(probeOk), std::string::npos) << next.out << next.err;
            EXPECT_EQ(SectorsChanged(before, after), 0u) << "the card does not hold what it held before";
        }
        EXPECT_TRUE(NewUndoFiles(card.File(), undoBefore).empty())
            << "the undo file of the killed probe is still there; it had left " << marked << " sectors marked";
        for (const std::filesystem::path& file : NewUndoFiles(card.File(), undoBefore))
            std::filesystem::remove(file);  // each kill starts with none of this card's
    }
    // Killed with its markers on the card, and killed once all were
    // restored but before its undo file went: both were seen.
    EXPECT_GT(killedMarked, 0) << "no probe was killed with its markers on the card";
    EXPECT_GT(killedRestored, 0) << "no probe was killed after its last write";
}

} // namespace
