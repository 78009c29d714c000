// The machine's letters on a fake machine: the letter book below the fake
// root is written by the root directory's owner alone, with its own modes,
// read by everyone else, and left alone (with a line saying why) where its
// folder or file is a link, another user's, or writable by others; letters
// the book does not hold go out in the order the media came in.
#include "platform/storage/linux/disk_namespace.h"
#include "storage/letters_to_devices.h"
#include "storage/machine_table.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using fake::LettersToDevices;
using platform::storage::DiskNamespace;

constexpr uid_t kOtherUser = 65534;

// The letters of the shared fake machine without a book: in the order the
// media came in, which without disk sequence numbers is the kernel names'.
const std::map<char, std::string> kLettersWithoutBook = {
    {'D', "/dev/loop0"}, {'E', "/dev/loop2"}, {'F', "/dev/loop3"}, {'G', "/dev/loop4p1"},
    {'H', "/dev/mmcblk0"}, {'I', "/dev/sdb1"}, {'J', "/dev/sdb2"}, {'K', "/dev/dm-0"},
    {'L', "/dev/sdh"},
};

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> NamesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

mode_t ModeOf(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class MachineLettersTest : public ::testing::Test {
protected:
    void SetUp() override { fake::BuildMachine(machine, "/srv/cards"); }
    fs::path Folder() const { return machine.Root() + "/run/strovane"; }
    fs::path Elsewhere() const { return machine.Root() + "/elsewhere"; }
    fake::FakeSystem machine;
};

// A book that says sdh is D, which the fake machine would follow if it
// trusted the book.
constexpr const char* kPlantedBook = "D sdh 0\n";

TEST_F(MachineLettersTest, ABookAUserCouldHavePlantedIsNeitherReadNorWritten) {
    struct Case {
        const char* what;
        bool needsRoot;  // to give a file to another user
        std::function<void(const fs::path& folder, const fs::path& elsewhere)> plant;
        const char* why;
        bool folderTrusted;  // the writers' lock may be made in it
    };
    auto realFolder = [](const fs::path& folder, mode_t mode) {
        fs::create_directory(folder);
        ::chmod(folder.c_str(), mode);
        Write(folder / "letters", kPlantedBook);
        ::chmod((folder / "letters").c_str(), 0644);
    };
    const Case cases[] = {
        {"the folder a symbolic link", false,
         [](const fs::path& folder, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, folder); },
         "it is a symbolic link, which is not followed", false},
        {"the folder another user's", true,
         [&](const fs::path& folder, const fs::path&) {
             realFolder(folder, 0755);
             ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
         },
         "it is owned by uid 65534, not by root", false},
        {"the folder writable by others", false,
         [&](const fs::path& folder, const fs::path&) { realFolder(folder, 0777); },
         "others may write to it (mode 0777)", false},
        {"the book a symbolic link", false,
         [&](const fs::path& folder, const fs::path& elsewhere) {
             realFolder(folder, 0755);
             fs::remove(folder / "letters");
             fs::create_symlink(elsewhere / "letters", folder / "letters");
         },
         "letters: a symbolic link", true},
        {"the book another user's", true,
         [&](const fs::path& folder, const fs::path&) {
             realFolder(folder, 0755);
             ASSERT_EQ(::chown((folder / "letters").c_str(), kOtherUser, kOtherUser), 0);
         },
         "letters: it is owned by uid 65534, not by root", true},
        {"the book writable by others", false,
         [&](const fs::path& folder, const fs::path&) {
             realFolder(folder, 0755);
             ::chmod((folder / "letters").c_str(), 0666);
         },
         "letters: others may write to it (mode 0666)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0)
            continue;  // only root gives a file away; the other cases still run
        fs::remove_all(Folder());
        fs::remove_all(Elsewhere());
        fs::create_directory(Elsewhere());
        Write(Elsewhere() / "letters", kPlantedBook);
        c.plant(Folder(), Elsewhere());
        const std::string plantedBook = Read(Folder() / "letters");

        testing::internal::CaptureStderr();
        fake::ScopedNamespace scope(machine.Root());
        const std::string said = testing::internal::GetCapturedStderr();

        EXPECT_NE(said.find("strovane: the letter book in " + Folder().string() + " is not used: " + c.why),
                  std::string::npos)
            << said;
        EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()), kLettersWithoutBook);
        EXPECT_EQ(Read(Folder() / "letters"), plantedBook) << "the planted book was written";
        EXPECT_EQ(Read(Elsewhere() / "letters"), kPlantedBook);
        const std::set<std::string> justTheBook = {"letters"}, withTheLock = {"letters", "lock"};
        EXPECT_EQ(NamesIn(Folder()), c.folderTrusted ? withTheLock : justTheBook)
            << "something was made in a folder that is not trusted";
        EXPECT_EQ(NamesIn(Elsewhere()), justTheBook) << "something was made where a link led";
    }
}

TEST_F(MachineLettersTest, TheOwnerMakesTheBookReadableByEveryUserWhateverTheUmask) {
    const mode_t umask = ::umask(0077);
    {
        fake::ScopedNamespace scope(machine.Root());
    }
    ::umask(umask);
    EXPECT_EQ(ModeOf(Folder()), 0755u);
    EXPECT_EQ(ModeOf(Folder() / "letters"), 0644u);
    EXPECT_EQ(ModeOf(Folder() / "lock"), 0600u) << "a reader could hold the writers' lock";
    EXPECT_NE(Read(Folder() / "letters").find("L sdh 0\n"), std::string::npos) << Read(Folder() / "letters");
}

// What a crash or another program left under the name the new book is
// written to is never opened: a named pipe would hold the writer forever, a
// link would lead the write elsewhere. The book is written all the same.
TEST_F(MachineLettersTest, TheNewBookIsMadeAnewWhateverLiesUnderItsName) {
    const struct {
        const char* what;
        std::function<void(const fs::path& newBook, const fs::path& elsewhere)> plant;
    } cases[] = {
        {"a named pipe", [](const fs::path& newBook, const fs::path&) { ASSERT_EQ(::mkfifo(newBook.c_str(), 0644), 0); }},
        {"a symbolic link", [](const fs::path& newBook, const fs::path& elsewhere) {
             fs::create_symlink(elsewhere / "letters", newBook);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder());
        fs::remove_all(Elsewhere());
        fs::create_directory(Elsewhere());
        Write(Elsewhere() / "letters", kPlantedBook);
        fs::create_directory(Folder());
        ::chmod(Folder().c_str(), 0755);
        c.plant(Folder() / "letters.new", Elsewhere());
        {
            fake::ScopedNamespace scope(machine.Root());
        }
        EXPECT_NE(Read(Folder() / "letters").find("L sdh 0\n"), std::string::npos) << Read(Folder() / "letters");
        EXPECT_EQ(Read(Elsewhere() / "letters"), kPlantedBook);
        EXPECT_EQ(NamesIn(Folder()), (std::set<std::string>{"letters", "lock"}));
    }
}

// The book lies in the machine's own folder alone: no process takes one
// from a folder of a user's choosing such as $XDG_RUNTIME_DIR, whether the
// machine's folder is not there yet or cannot be trusted, and nothing is
// written there.
TEST_F(MachineLettersTest, NoBookIsTakenFromOrWrittenToXdgRuntimeDir) {
    const struct {
        const char* what;
        mode_t folderMode;  // 0: no folder yet
    } cases[] = {{"no book folder yet", 0}, {"the book folder writable by others", 0777}};
    const char* const xdg = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> savedXdg = xdg != nullptr ? std::optional<std::string>(xdg) : std::nullopt;
    const fs::path userBooks[] = {Elsewhere() / "letters", Elsewhere() / "strovane" / "letters"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(Folder());
        fs::remove_all(Elsewhere());
        fs::create_directories(Elsewhere() / "strovane");
        for (const fs::path& book : userBooks)
            Write(book, kPlantedBook);
        if (c.folderMode != 0) {
            fs::create_directory(Folder());
            ::chmod(Folder().c_str(), c.folderMode);
        }
        ::setenv("XDG_RUNTIME_DIR", Elsewhere().c_str(), 1);
        testing::internal::CaptureStderr();
        {
            fake::ScopedNamespace scope(machine.Root());
            EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()), kLettersWithoutBook);
        }
        testing::internal::GetCapturedStderr();
        if (savedXdg)
            ::setenv("XDG_RUNTIME_DIR", savedXdg->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        for (const fs::path& book : userBooks)
            EXPECT_EQ(Read(book), kPlantedBook) << book;
        EXPECT_EQ(NamesIn(Elsewhere()), (std::set<std::string>{"letters", "strovane"}));
        EXPECT_EQ(NamesIn(Elsewhere() / "strovane"), std::set<std::string>{"letters"});
    }
}

// A process of another user than the book's owner reads the book, follows
// it and writes nothing: no folder where there is no book, no change to one
// that is there.
TEST_F(MachineLettersTest, AnotherUserFollowsTheBookAndWritesNothing) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the fake machine to another user";
    ASSERT_EQ(::chown(machine.Root().c_str(), kOtherUser, kOtherUser), 0);
    {
        fake::ScopedNamespace scope(machine.Root());
        EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()), kLettersWithoutBook);
    }
    EXPECT_FALSE(fs::exists(Folder())) << "a reader made the book's folder";

    fs::create_directory(Folder());
    Write(Folder() / "letters", "Z sdh 0\n");
    ::chmod(Folder().c_str(), 0755);
    ::chmod((Folder() / "letters").c_str(), 0644);
    ASSERT_EQ(::chown(Folder().c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(::chown((Folder() / "letters").c_str(), kOtherUser, kOtherUser), 0);
    fake::ScopedNamespace scope(machine.Root());
    std::map<char, std::string> expected = kLettersWithoutBook;
    expected.erase('L');
    expected['Z'] = "/dev/sdh";
    EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()), expected);
    EXPECT_EQ(Read(Folder() / "letters"), "Z sdh 0\n");
    EXPECT_FALSE(fs::exists(Folder() / "lock"));
}

// Letters the book does not hold go to the media in the order they came
// in (the kernel's disk sequence number), not in the order of their names,
// so that a card plugged in later never takes a letter before one already in.
TEST(MachineLettersOrder, NewVolumesTakeLettersInTheOrderTheirMediaCameIn) {
    fake::FakeSystem machine;
    machine.AddDisk({.name = "loop2", .bus = fake::Bus::virtual_, .sectors = 2048, .backingFile = "/srv/a.img",
                     .diskseq = 12});
    machine.AddDisk({.name = "loop10", .bus = fake::Bus::virtual_, .sectors = 2048, .backingFile = "/srv/b.img",
                     .diskseq = 11});
    machine.AddDisk({.name = "sdb", .bus = fake::Bus::usb, .sectors = 4096, .removable = true, .diskseq = 13});
    machine.AddPartition("sdb", 2, 2048, 1024);
    machine.AddPartition("sdb", 1, 1024, 1024);
    fake::ScopedNamespace scope(machine.Root());
    const std::map<char, std::string> expected = {
        {'D', "/dev/loop10"}, {'E', "/dev/loop2"}, {'F', "/dev/sdb1"}, {'G', "/dev/sdb2"}};
    EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()), expected);
}

// A loop device attached, then a USB card inserted: lettered D and E.
void AddLoopThenUsbCard(fake::FakeSystem& machine) {
    machine.AddDisk({.name = "loop2", .bus = fake::Bus::virtual_, .sectors = 2048, .backingFile = "/srv/a.img",
                     .diskseq = 12});
    machine.AddDisk({.name = "sdb", .bus = fake::Bus::usb, .sectors = 4096, .removable = true, .diskseq = 13});
}
const std::map<char, std::string> kLoopThenUsbCard = {{'D', "/dev/loop2"}, {'E', "/dev/sdb"}};

// The system reads a new card's partition table a moment after the card
// comes in; a process that looked in between lettered the card whole. The
// letter goes on to the card's first partition, so that every process, and
// the card, keep it.
TEST(MachineLettersOrder, ACardLetteredWholeBeforeItsPartitionsWereReadKeepsItsLetter) {
    fake::FakeSystem machine;
    AddLoopThenUsbCard(machine);
    fake::ScopedNamespace scope(machine.Root());
    EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()), kLoopThenUsbCard);

    machine.AddPartition("sdb", 1, 1024, 1024);
    machine.AddPartition("sdb", 2, 2048, 1024);
    DiskNamespace::Current().Refresh();
    EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()),
              (std::map<char, std::string>{{'D', "/dev/loop2"}, {'E', "/dev/sdb1"}, {'F', "/dev/sdb2"}}));
}

// A card that leaves gives up its letter to no card that comes in before the
// next reading: a process that looked while the card was still in (a
// desktop user's, which writes no book) gave the newcomer the letter after
// it, and the book must agree. The next reading gives the letter again; a
// new card in the same device takes its letter back at once.
TEST(MachineLettersOrder, ALetterGivenUpGoesToNoNewcomerInTheSameReading) {
    fake::FakeSystem machine;
    AddLoopThenUsbCard(machine);
    fake::ScopedNamespace scope(machine.Root());
    EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()), kLoopThenUsbCard);

    machine.RemoveDisk("loop2");
    machine.AddDisk({.name = "sdc", .bus = fake::Bus::usb, .sectors = 4096, .removable = true, .diskseq = 14});
    DiskNamespace::Current().Refresh();
    EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()),
              (std::map<char, std::string>{{'E', "/dev/sdb"}, {'F', "/dev/sdc"}}));

    machine.AddDisk({.name = "sdd", .bus = fake::Bus::usb, .sectors = 4096, .removable = true, .diskseq = 15});
    machine.RemoveDisk("sdb");
    machine.AddDisk({.name = "sdb", .bus = fake::Bus::usb, .sectors = 4096, .removable = true, .diskseq = 16});
    DiskNamespace::Current().Refresh();
    EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()),
              (std::map<char, std::string>{{'D', "/dev/sdd"}, {'E', "/dev/sdb"}, {'F', "/dev/sdc"}}));
}

} // namespace
