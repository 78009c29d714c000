// The files "strovane fuse" writes besides the card, run as a program on
// sparse card image files: a --record or --save-settings name that is a
// symbolic link, not a regular file, or another file of the run is refused
// before any card is touched (exit status 4 for the record, 2 for the
// settings file) with nothing written through it; the files it makes are
// 0644 or stricter whatever the umask; a settings file is replaced whole.
#include "cli/card_files.h"
#include "support/shell_command.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

namespace {

using namespace cli_test;
namespace fs = std::filesystem;

constexpr std::uint64_t kCardSectors = 131072;  // 64 MiB
constexpr uid_t kOtherUser = 65534;
constexpr const char* kKept = "a file of someone else's that must keep its bytes\n";
const std::string kRefused = " (strovane fuse --help lists the options)";

// Reads the whole file and is true only if every byte is zero; an empty file also passes, since
// all_of on an empty range is true. The tests expect both cards to still read as zeros, which is
// how they tell that no card was touched.
bool AllZero(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. The 07777 mask keeps
// the permission, setuid, setgid and sticky bits and drops the file type. A failed lstat gives 0,
// which never equals an expected mode such as 0644.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// The names of the folder's files that a save left behind half done.
std::vector<std::string> LeftOver(const std::string& folder) {
    std::vector<std::string> names;
    // Only names starting with ".strovane-" count as leftovers of a save. The folder is not walked
    // below its top level.
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(".strovane-"))
            names.push_back(entry.path().filename().string());
    return names;
}

// The images, two cards, and a file "kept" where a planted link may lead.
struct Bench {
    // The folder member is built before this body runs, so Path already points into a fresh
    // temporary folder. Each Bench has its own, so what one case plants never reaches the next.
    Bench() {
        MakeImage(Path("u-boot.bin"), 300000, 1);
        MakeImage(Path("zImage"), 2000000, 2);
        MakeImage(Path("rootfs.img"), 1048576, 3);
        MakeSparseCard(Path("card.img"), kCardSectors);
        MakeSparseCard(Path("other.img"), kCardSectors);
        std::ofstream(Path("kept")) << kKept;
    }
    std::string Path(const std::string& name) const { return folder.Path(name); }
    TempFolder folder;
};

// Head is taken by value and the tail is appended to that copy, so kRun itself is never changed.
// The options of a case always follow those of kRun.
std::vector<std::string> Joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

constexpr const char* kImages[] = {"u-boot.bin", "zImage", "rootfs.img"};
// Fuses the three kImages files to drive T from sector 2048. Every refusal case adds its options
// after these.
const std::vector<std::string> kRun{"--drive",    "T=card.img", "--bootloader", "u-boot.bin",     "--kernel",
                                    "zImage",     "--rootfs",   "rootfs.img",   "--start-sector", "2048"};

// Builds the exact stderr line. The tests compare err whole, so any change to the program's
// wording must be made here too.
std::string RecordRefused(const std::string& name, const std::string& why) {
    return "strovane fuse: --record: \"" + name + "\" is " + why + "\n";
}
std::string RecordNotRegular(const std::string& name, const std::string& what) {
    return RecordRefused(name, what + "; the record is written only to a regular file");
}
// The cases reach the same file by a hard link or by a "sub/../" path. So only a device-and-inode
// match, not a compare of names, can produce this message for them.
std::string RecordIsRunFile(const std::string& name, const std::string& what) {
    return RecordRefused(name, what + " (the same file, by device and inode); the record's lines would be written into it");
}

TEST(OutputFiles, ARecordOrSettingsFileThatIsNotTheirsIsRefusedBeforeAnyCardIsTouched) {
    // Returns a planting step that makes name a symbolic link to target, relative to the link's
    // own folder. The target "made" never exists, so the check that "made" is still absent shows a
    // dangling link was not followed to create it.
    const auto link = [](const char* name, const char* target) {
        return [=](const Bench& b) { fs::create_symlink(target, b.Path(name)); };
    };
    const auto nothing = [](const Bench&) {};
    struct Case {
        const char* name;
        std::function<void(const Bench&)> plant;
        std::vector<std::string> args;  // after kRun
        int status;
        std::string err;
    };
    const Case table[] = {
        {"a record that is a symbolic link to a file", link("rec.jsonl", "kept"), {"--record", "rec.jsonl"}, 4,
         RecordNotRegular("rec.jsonl", "a symbolic link, which is not followed")},
        {"a record that is a symbolic link to nothing yet", link("rec.jsonl", "made"), {"--record", "rec.jsonl"}, 4,
         RecordNotRegular("rec.jsonl", "a symbolic link, which is not followed")},
        {"a record that is an image", nothing, {"--record", "u-boot.bin"}, 4,
         RecordIsRunFile("u-boot.bin", "the bootloader image of this run")},
        {"a record that is a hard link to an image",
         [](const Bench& b) { fs::create_hard_link(b.Path("zImage"), b.Path("zlink")); }, {"--record", "zlink"}, 4,
         RecordIsRunFile("zlink", "the kernel image of this run")},
        {"a record that is an image by another path",
         [](const Bench& b) { fs::create_directory(b.Path("sub")); }, {"--record", "sub/../rootfs.img"}, 4,
         RecordIsRunFile("sub/../rootfs.img", "the rootfs image of this run")},
        {"a record that is the card file", nothing, {"--record", "card.img"}, 4,
         RecordIsRunFile("card.img", "the card image file of drive T")},
        {"a record that is the settings file loaded",
         [](const Bench& b) {
             // This run is expected to exit with status 1. The case then loads s.dat with
             // --settings, so it relies on the file that this run leaves. An ASSERT here only
             // returns from the lambda, so the case itself still runs.
             ASSERT_EQ(RunFuse({"--card", "X", "--kernel", "zImage", "--save-settings", "s.dat"}, b.Path("")).status, 1);
         },
         {"--settings", "s.dat", "--record", "s.dat"}, 4,
         RecordIsRunFile("s.dat", "the settings file this run loads (--settings)")},
        {"a record that is the settings file saved", [](const Bench& b) { std::ofstream(b.Path("s.dat")) << "old"; },
         {"--save-settings", "s.dat", "--record", "s.dat"}, 4,
         RecordIsRunFile("s.dat", "the settings file this run saves (--save-settings)")},
        {"a record that is a named pipe", [](const Bench& b) { ASSERT_EQ(::mkfifo(b.Path("pipe").c_str(), 0644), 0); },
         {"--record", "pipe"}, 4, RecordNotRegular("pipe", "not a regular file but a named pipe")},
        {"a record that is a folder", [](const Bench& b) { fs::create_directory(b.Path("dir")); }, {"--record", "dir"},
         4, RecordNotRegular("dir", "not a regular file but a folder")},
        {"a record that is a device", nothing, {"--record", "/dev/null"}, 4,
         RecordNotRegular("/dev/null", "not a regular file but a character device")},
        {"the record of a watch", link("rec.jsonl", "kept"), {"--watch", "--record", "rec.jsonl"}, 4,
         RecordNotRegular("rec.jsonl", "a symbolic link, which is not followed")},
        {"the record of several cards", nothing,
         {"--drive", "U=other.img", "--card", "T", "--card", "U", "--record", "zImage"}, 4,
         RecordIsRunFile("zImage", "the kernel image of this run")},
        {"a settings file to save that is a symbolic link to a file", link("s.dat", "kept"),
         {"--save-settings", "s.dat"}, 2,
         "strovane fuse: --save-settings: \"s.dat\" is a symbolic link, which is not followed" + kRefused + "\n"},
        {"a settings file to save that is a symbolic link to nothing yet", link("s.dat", "made"),
         {"--save-settings", "s.dat"}, 2,
         "strovane fuse: --save-settings: \"s.dat\" is a symbolic link, which is not followed" + kRefused + "\n"},
        {"a settings file to save that is a hard link to the card file",
         [](const Bench& b) { fs::create_hard_link(b.Path("card.img"), b.Path("s.dat")); },
         {"--save-settings", "s.dat"}, 2,
         "strovane fuse: --save-settings: \"s.dat\" is the card image file of drive T; it would be overwritten" +
             kRefused + "\n"},
        {"a settings file to save that is the record",
         [](const Bench& b) { std::ofstream(b.Path("rec.jsonl")) << "{}\n"; },
         {"--record", "rec.jsonl", "--save-settings", "./rec.jsonl"}, 4,
         RecordIsRunFile("rec.jsonl", "the settings file this run saves (--save-settings)")},
    };
    // Each case builds a new Bench, so a link or pipe planted by one case cannot affect another.
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        Bench b;
        c.plant(b);
        // The images' bytes are taken after planting and before the run. A record written into an
        // image, even through a hard link, then shows as a mismatch below.
        std::vector<std::vector<std::uint8_t>> images;
        for (const char* image : kImages)
            images.push_back(ReadAll(b.Path(image)));
        // The folder's entries are compared after the run, which catches a record or settings file
        // being made or removed, including a leftover from a half-done save.
        const std::set<fs::path> before(fs::directory_iterator(b.Path("")), fs::directory_iterator());

        const ProgramRun run = RunFuse(Joined(kRun, c.args), b.Path(""));

        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // The refusal must come before the run prints anything to stdout.
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(AllZero(b.Path("card.img")));
        EXPECT_TRUE(AllZero(b.Path("other.img")));
        EXPECT_EQ(Text(b.Path("kept")), kKept) << "written through a link";
        EXPECT_FALSE(fs::exists(b.Path("made"))) << "made where a link led";
        for (std::size_t i = 0; i < std::size(kImages); ++i)
            EXPECT_TRUE(ReadAll(b.Path(kImages[i])) == images[i]) << kImages[i];
        const std::set<fs::path> after(fs::directory_iterator(b.Path("")), fs::directory_iterator());
        EXPECT_EQ(after, before) << "a file was made or taken away";
    }
}

// A file that a loop device stands for is a card's bytes, whichever card
// the run names: neither the record nor a settings file goes into it.
TEST(OutputFiles, TheFileBehindALoopDeviceIsNoRecordAndNoSettingsFile) {
    // losetup needs root, so the test is skipped for other users.
    if (::geteuid() != 0)
        GTEST_SKIP() << "sets up a loop device: root only";
    Bench b;
    int status = 0;
    // Attaches other.img to the first free loop device and returns the device name that losetup
    // prints. That name must appear verbatim inside the expected message.
    const std::string loop = test_support::ShellOutput("losetup -f --show " + b.Path("other.img"), &status);
    ASSERT_EQ(status, 0) << loop;
    const struct {
        const char* option;
        int status;
        std::string err;
    } cases[] = {
        {"--record", 4,
         RecordRefused("other.img", "the file behind the loop device " + loop +
                                         ", a card's bytes; the record's lines would be written into it")},
        {"--save-settings", 2,
         "strovane fuse: --save-settings: \"other.img\" is the file behind the loop device " + loop +
             ", a card's bytes; it would be overwritten" + kRefused + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // The option names other.img itself while drive T is card.img. The refusal therefore has
        // to come from other.img being behind a loop device, not from its being a drive of this
        // run.
        const ProgramRun run = RunFuse(Joined(kRun, {c.option, "other.img"}), b.Path(""));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        EXPECT_TRUE(AllZero(b.Path("card.img")));
        EXPECT_TRUE(AllZero(b.Path("other.img")));
    }
    // Detaches the device so no loop device is left bound to the temporary folder. This runs
    // whatever the cases found, because EXPECT does not leave the test.
    test_support::ShellOutput("losetup -d " + loop);
}

// The record and the settings file a run makes: as open as the umask lets
// them be, but never more than readable by all and writable by the owner
// alone, even under umask 000.
TEST(OutputFiles, AreMadeNoMoreThanReadableByAllWhateverTheUmask) {
    const struct {
        mode_t umask, mode;
    } table[] = {{0000, 0644}, {0022, 0644}, {0077, 0600}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.umask);
        Bench b;
        // The child inherits this process's umask, so it is set around the run. The old value is
        // restored at once, so later cases and tests keep their own.
        const mode_t umask = ::umask(c.umask);
        const ProgramRun run = RunFuse(
            {"--drive", "T=card.img", "--kernel", "zImage", "--record", "rec.jsonl", "--save-settings", "s.dat"},
            b.Path(""));
        ::umask(umask);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(ModeOf(b.Path("rec.jsonl")), c.mode);
        EXPECT_EQ(ModeOf(b.Path("s.dat")), c.mode);
        const std::string record = Text(b.Path("rec.jsonl"));
        EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 2) << record;  // started, then done
    }
}

// A settings file saved over an old one replaces it: another name of the
// old file keeps the old bytes, the new file keeps the old one's owner and
// is no more open than it was, and no half-written file is left beside it.
TEST(OutputFiles, ASavedSettingsFileReplacesTheOldOneWhole) {
    const struct {
        const char* name;
        mode_t before, after;
        bool givenAway;  // the old file another user's (root alone can do that)
    } table[] = {
        {"a private file stays private", 0600, 0600, false},
        {"a file open to all is made writable by the owner alone", 0666, 0644, false},
        {"another user's file stays theirs", 0644, 0644, true},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        if (c.givenAway && ::geteuid() != 0)
            continue;  // only root gives a file away; the other cases still run
        Bench b;
        const std::string old(5000, 'o');
        std::ofstream(b.Path("s.dat")) << old;
        ASSERT_EQ(::chmod(b.Path("s.dat").c_str(), c.before), 0);
        if (c.givenAway) {
            ASSERT_EQ(::chown(b.Path("s.dat").c_str(), kOtherUser, kOtherUser), 0);
        }
        // old.dat is a second name for the same inode. If the save had written into the old file,
        // old.dat would show the new bytes; keeping the 5000 'o' bytes shows that a new file took
        // the name s.dat.
        fs::create_hard_link(b.Path("s.dat"), b.Path("old.dat"));

        const ProgramRun run = RunFuse({"--drive", "T=card.img", "--kernel", "zImage", "--save-settings", "s.dat"},
                                       b.Path(""));
        EXPECT_EQ(run.status, 0) << run.err;
        // 2048 bytes is the size the saved settings file is expected to have. That differs from
        // the old 5000, so a file that kept the old bytes fails here.
        EXPECT_EQ(fs::file_size(b.Path("s.dat")), 2048u);
        EXPECT_EQ(Text(b.Path("old.dat")), old) << "the old file was written in place";
        // In the 0666 case the new file drops the group and other write bits and ends as 0644. A
        // 0600 file stays 0600.
        EXPECT_EQ(ModeOf(b.Path("s.dat")), c.after);
        struct stat saved {};
        ASSERT_EQ(::stat(b.Path("s.dat").c_str(), &saved), 0);
        // When the old file belonged to kOtherUser, the new one must keep that owner, which only a
        // run as root can give it. Otherwise the owner is the runner's effective uid.
        EXPECT_EQ(saved.st_uid, c.givenAway ? kOtherUser : ::geteuid());
        EXPECT_EQ(LeftOver(b.Path("")), std::vector<std::string>{});

        // Loads the saved file in a dry run on the other card. The output must show the kernel as
        // the full path in the Bench folder, although the run gave only "zImage", so the saved
        // file holds this run's settings.
        const ProgramRun loaded = RunFuse({"--drive", "T=other.img", "--settings", "s.dat", "--dry-run"}, b.Path(""));
        EXPECT_NE(loaded.out.find("from s.dat: kernel " + b.Path("zImage")), std::string::npos) << loaded.out;
    }
}

} // namespace
