// Card discovery on a fake machine: which devices are disks, their numbers,
// which volumes get letters, and how letters and numbers behave when cards
// come and go or image files are added.
#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/drive_descriptions.h"
#include "platform/storage/linux/disk_rules.h"
#include "storage/letters_to_devices.h"
#include "storage/machine_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>

namespace {

using platform::storage::ByteRange;
using platform::storage::DiskNamespace;
using platform::storage::Volume;
using fake::LettersToDevices;

// Returns the number of the disk with that name, or -1 when no disk has it.
int NumberOf(const DiskNamespace& ns, const std::string& name) {
    for (const auto& disk : ns.Disks())
        if (disk.name == name)
            return disk.number;
    return -1;
}

// Only an exact match of both offset and length counts; an overlapping or enclosing range does
// not.
bool HasRange(const std::vector<ByteRange>& ranges, std::uint64_t offset, std::uint64_t length) {
    for (const ByteRange& range : ranges)
        if (range.offset == offset && range.length == length)
            return true;
    return false;
}

// A std::map compares equal whatever order Disks() lists the disks in, so tests check only which
// number each name has.
std::map<std::string, int> NumbersByName(const DiskNamespace& ns) {
    std::map<std::string, int> numbers;
    for (const auto& disk : ns.Disks())
        numbers[disk.name] = disk.number;
    return numbers;
}

class DiskNamespaceTest : public ::testing::Test {
protected:
    // Every test of this fixture reads the same fake machine, and the expected letters, numbers
    // and ranges below depend on its layout.
    void SetUp() override { fake::BuildMachine(machine, "/srv/cards"); }
    fake::FakeSystem machine;
};

TEST_F(DiskNamespaceTest, NumbersTheSystemDiskZeroAndTheOthersInNameOrder) {
    fake::ScopedNamespace scope(machine.Root());
    // vda carries the system and is 0; the other disks take 1 to 14 in NaturalLess order, and the
    // numbers run on without a gap where a name is skipped, as loop1 is.
    const std::map<std::string, int> expected = {
        {"vda", 0},      {"loop0", 1},    {"loop2", 2}, {"loop3", 3}, {"loop4", 4},  {"mmcblk0", 5},
        {"mmcblk1", 6},  {"sda", 7},      {"sdb", 8},   {"sdc", 9},   {"sdd", 10},   {"sde", 11},
        {"sdg", 12},     {"sdh", 13},     {"zram0", 14},
    };
    EXPECT_EQ(NumbersByName(DiskNamespace::Current()), expected);  // loop1 (no backing file) and dm-0 are no disks
}

TEST_F(DiskNamespaceTest, GivesLettersOnlyToCardVolumesOffTheSystem) {
    fake::ScopedNamespace scope(machine.Root());
    // Letters go from D in disk-number order: a disk with partitions gives one letter to each
    // lettered partition (loop4p1, sdb1, sdb2), one without gives its whole device (mmcblk0, sdh),
    // and dm-0, spread over sdd and sde, falls between sdb and sdh as K.
    const std::map<char, std::string> expected = {
        {'D', "/dev/loop0"}, {'E', "/dev/loop2"}, {'F', "/dev/loop3"}, {'G', "/dev/loop4p1"},
        {'H', "/dev/mmcblk0"}, {'I', "/dev/sdb1"}, {'J', "/dev/sdb2"}, {'K', "/dev/dm-0"},
        {'L', "/dev/sdh"},
    };
    EXPECT_EQ(LettersToDevices(DiskNamespace::Current(), machine.Root()), expected);
}

TEST_F(DiskNamespaceTest, VolumesKnowTheirExtents) {
    fake::ScopedNamespace scope(machine.Root());
    const DiskNamespace& ns = DiskNamespace::Current();
    const Volume* sdb2 = ns.FindVolume('j');  // either case
    ASSERT_NE(sdb2, nullptr);
    ASSERT_EQ(sdb2->extents.size(), 1u);
    EXPECT_EQ(sdb2->extents[0].diskNumber, 8);
    // Extents are in bytes: sdb2 starts 206848 sectors in and is 7537664 sectors long, each sector
    // 512 bytes.
    EXPECT_EQ(sdb2->extents[0].range.offset, 206848u * 512);
    EXPECT_EQ(sdb2->extents[0].range.length, 7537664u * 512);

    const Volume* whole = ns.FindVolume('H');
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(whole->extents[0].range.offset, 0u);
    // A volume that is a whole disk covers it from byte 0 to its full size.
    EXPECT_EQ(whole->extents[0].range.length, fake::kSdCardSectors * 512);

    const Volume* spanned = ns.FindVolume('K');
    ASSERT_NE(spanned, nullptr);
    // A volume spread over two disks has one extent per member, here in disk-number order.
    ASSERT_EQ(spanned->extents.size(), 2u);
    EXPECT_EQ(spanned->extents[0].diskNumber, 10);
    EXPECT_EQ(spanned->extents[1].diskNumber, 11);
}

TEST_F(DiskNamespaceTest, MarksEveryDiskHoldingTheSystem) {
    fake::ScopedNamespace scope(machine.Root());
    std::map<std::string, bool> holdsSystem;
    // holdsSystem marks more than disk 0: five disks carry it here, while the card disks in the
    // second list do not.
    for (const auto& disk : DiskNamespace::Current().Disks())
        holdsSystem[disk.name] = disk.holdsSystem;
    for (const char* name : {"vda", "sda", "sdc", "sdg", "zram0"})
        EXPECT_TRUE(holdsSystem[name]) << name;
    for (const char* name : {"loop0", "mmcblk0", "sdb", "sdd", "sdh"})
        EXPECT_FALSE(holdsSystem[name]) << name;
}

TEST_F(DiskNamespaceTest, AnythingStackedOnAPartitionUsesIt) {
    fake::ScopedNamespace scope(machine.Root());
    // Disk 10 is sdd, whose partition sdd1 starts 2048 sectors (1048576 bytes) in and runs 1997952
    // sectors; belonging to dm-0 alone makes that range in use.
    const DiskNamespace& ns = DiskNamespace::Current();
    // sdd1 is a member of dm-0, which nothing mounts: still in use.
    EXPECT_EQ(ns.InUseRanges(10), (std::vector<ByteRange>{{2048 * 512, 1997952ull * 512}}));
}

TEST_F(DiskNamespaceTest, DescribesEachLetter) {
    fake::ScopedNamespace scope(machine.Root());
    const DiskNamespace& ns = DiskNamespace::Current();
    const std::string& r = machine.Root();
    // Each line gives the letter, the device under the machine's root, its disk number or numbers,
    // its size in sectors and what the device is: the backing file of a loop, a model name, or the
    // size of a spread volume.
    EXPECT_EQ(DescribeDrive(ns, 'D'), "D:  " + r + "/dev/loop0  disk 1  8388608 sectors  loop device of /srv/cards/exact.img");
    EXPECT_EQ(DescribeDrive(ns, 'H'), "H:  " + r + "/dev/mmcblk0  disk 5  7744512 sectors  SL08G");
    EXPECT_EQ(DescribeDrive(ns, 'I'), "I:  " + r + "/dev/sdb1  disk 8  7744512 sectors  Generic STORAGE DEVICE");
    // 3995904 is twice 1997952, the sector count of sdd1.
    EXPECT_EQ(DescribeDrive(ns, 'K'), "K:  " + r + "/dev/dm-0  disks 10, 11  volume of 3995904 sectors");
    // A letter with no volume gives an empty line, and DescribeDrives gives one line per lettered
    // volume, nine from D to L.
    EXPECT_EQ(DescribeDrive(ns, 'M'), "");
    EXPECT_EQ(DescribeDrives(ns).size(), 9u);
}

TEST_F(DiskNamespaceTest, KeepsLettersAndNumbersWhenACardComesAndGoes) {
    fake::ScopedNamespace scope(machine.Root());
    DiskNamespace& ns = DiskNamespace::Current();
    const auto lettersBefore = LettersToDevices(ns, machine.Root());
    const auto numbersBefore = NumbersByName(ns);

    // loop5 sorts among the existing disks; a fresh reading would shift
    // every letter after G. Plugged in while running, it takes what is free.
    machine.AddDisk({.name = "loop5", .bus = fake::Bus::virtual_, .sectors = 2048, .backingFile = "/srv/new.img"});
    // Refresh keeps every known disk's number and letter and gives the newcomer the first free
    // ones: M after L, and 15 after 14.
    ns.Refresh();
    auto letters = LettersToDevices(ns, machine.Root());
    auto numbers = NumbersByName(ns);
    EXPECT_EQ(letters['M'], "/dev/loop5");
    EXPECT_EQ(numbers["loop5"], 15);
    // With the newcomer taken out, both maps must equal the earlier reading exactly.
    letters.erase('M');
    numbers.erase("loop5");
    EXPECT_EQ(letters, lettersBefore);
    EXPECT_EQ(numbers, numbersBefore);

    // Reading the machine afresh, as a new process does, gives the ordered
    // numbers again, but every letter stays with its card.
    ns.Rescan(machine.Root());
    EXPECT_EQ(LettersToDevices(ns, machine.Root())['M'], "/dev/loop5");
    // loop5 sorts right after loop4, number 4, so a fresh reading gives it 5 and moves each disk
    // sorting after it one number on.
    EXPECT_EQ(NumbersByName(ns)["loop5"], 5);
}

TEST_F(DiskNamespaceTest, ImageDrivesTakeTheirLetterAndANumberAfterTheDisks) {
    fake::ScopedNamespace scope(machine.Root());
    DiskNamespace& ns = DiskNamespace::Current();
    const std::string image = machine.Root() + "/card.img";
    fake::MakeSparseFile(image, 1024 * 512);

    // AddImageDrive returns an empty string on success and an error text otherwise; the letter is
    // accepted in lower case.
    EXPECT_EQ(ns.AddImageDrive('e', image), "");
    const Volume* e = ns.FindVolume('E');
    ASSERT_NE(e, nullptr);
    // The volume's device path is the image's canonical path, not the text passed in.
    EXPECT_EQ(e->devicePath, std::filesystem::canonical(image).string());
    ASSERT_EQ(e->extents.size(), 1u);
    // With the disks numbered 0 to 14, the image takes 15.
    EXPECT_EQ(e->extents[0].diskNumber, 15);
    EXPECT_EQ(e->extents[0].range.length, 1024u * 512);
    const auto* disk = ns.FindDisk(15);
    ASSERT_NE(disk, nullptr);
    EXPECT_TRUE(disk->isImageFile);
    EXPECT_FALSE(disk->holdsSystem);
    // loop2 had E; it moves to the first free letter.
    EXPECT_EQ(LettersToDevices(ns, machine.Root())['M'], "/dev/loop2");
    EXPECT_EQ(DescribeDrive(ns, 'E'), "E:  " + e->devicePath + "  disk 15  1024 sectors  image file");
    // A fresh reading keeps the image drive after the machine's disks.
    ns.Rescan(machine.Root());
    EXPECT_EQ(ns.FindVolume('E')->extents[0].diskNumber, 15);
}

TEST_F(DiskNamespaceTest, RefusesImageDrivesThatCannotBeCards) {
    fake::ScopedNamespace scope(machine.Root());
    DiskNamespace& ns = DiskNamespace::Current();
    const std::string image = machine.Root() + "/card.img";
    fake::MakeSparseFile(image, 4096);
    struct Case {
        char letter;
        std::string path;
        std::string errorPart;
    };
    // P is taken first so that the lower-case 'p' case meets an already given letter, showing
    // letters are compared without case.
    ASSERT_EQ(ns.AddImageDrive('P', image), "");
    // 'C' lies below D and '[' is the character after 'Z', so both fall outside the letter range;
    // the rest fail on the file: a system error for a missing one, and a refusal for a directory
    // or a device.
    const Case cases[] = {
        {'C', image, "D to Z"},
        {'[', image, "D to Z"},
        {'p', image, "already given"},
        {'Q', machine.Root() + "/missing.img", "No such file"},
        {'Q', machine.Root(), "not a regular file"},
        {'Q', "/dev/null", "not a regular file"},
    };
    for (const Case& c : cases)
        EXPECT_NE(ns.AddImageDrive(c.letter, c.path).find(c.errorPart), std::string::npos) << c.letter << " " << c.path;
    // No refused call left a volume behind at Q.
    EXPECT_EQ(ns.FindVolume('Q'), nullptr);
}

TEST(DiskNamespaceRoot, WithoutAKnownRootDiskNoDiskIsNumberedZero) {
    fake::FakeSystem machine;
    // No mount and no root-directory device is set up, so no disk is known to hold the root;
    // number 0 stays free and the others start at 1 in name order.
    machine.AddDisk({.name = "sdb", .bus = fake::Bus::usb, .sectors = 2048, .removable = true});
    machine.AddDisk({.name = "vda", .bus = fake::Bus::virtio, .sectors = 4096});
    fake::ScopedNamespace scope(machine.Root());
    const DiskNamespace& ns = DiskNamespace::Current();
    EXPECT_EQ(ns.FindDisk(0), nullptr);
    EXPECT_EQ(NumbersByName(ns), (std::map<std::string, int>{{"sdb", 1}, {"vda", 2}}));
}

TEST(DiskNamespaceRoot, RootOnAStackedVolumeMakesItsFirstDiskZero) {
    fake::FakeSystem machine;
    machine.AddDisk({.name = "nvme0n1", .bus = fake::Bus::ata, .sectors = 2000000});
    machine.AddPartition("nvme0n1", 1, 2048, 1000000);
    machine.AddDisk({.name = "sda", .bus = fake::Bus::usb, .sectors = 2000000, .removable = true});
    machine.AddPartition("sda", 1, 2048, 1000000);
    // dm-0 spreads over a partition of each disk; with it mounted on /, both disks hold the
    // system, and nvme0n1, its first member, is 0.
    machine.AddStacked("dm-0", {"nvme0n1p1", "sda1"}, 2000000);
    machine.Mount("dm-0", "/");
    fake::ScopedNamespace scope(machine.Root());
    const DiskNamespace& ns = DiskNamespace::Current();
    EXPECT_EQ(NumbersByName(ns), (std::map<std::string, int>{{"nvme0n1", 0}, {"sda", 1}}));
    // The removable disk carries part of the root: it is the system's, not a card.
    EXPECT_TRUE(ns.FindDisk(1)->holdsSystem);
    // With both disks the system's, no volume gets a letter.
    EXPECT_TRUE(ns.Volumes().empty());
}

// In a chroot or a container the mount table has no line for "/": the
// system disk is then the one "/" lies on.
TEST(DiskNamespaceRoot, TheDiskOfTheRootDirectoryIsDiskZeroWithoutAMountLine) {
    fake::FakeSystem machine;
    machine.AddDisk({.name = "sdb", .bus = fake::Bus::usb, .sectors = 2048, .removable = true});
    machine.AddDisk({.name = "sdc", .bus = fake::Bus::usb, .sectors = 8192, .removable = true});
    machine.AddPartition("sdc", 1, 2048, 6144);
    // "/" is made to lie on sdc1, so sdc is 0 even though sdb sorts first, and only sdb is left
    // for a letter.
    machine.MakeRootDirDevice("sdc1");
    fake::ScopedNamespace scope(machine.Root());
    const DiskNamespace& ns = DiskNamespace::Current();
    EXPECT_EQ(NumbersByName(ns), (std::map<std::string, int>{{"sdc", 0}, {"sdb", 1}}));
    ASSERT_NE(ns.FindDisk(0), nullptr);
    EXPECT_TRUE(ns.FindDisk(0)->holdsSystem);
    EXPECT_EQ(LettersToDevices(ns, machine.Root()), (std::map<char, std::string>{{'D', "/dev/sdb"}}));
}

TEST(DiskNamespaceRoot, RootOnAPartitionOfAnMdArrayMakesItsMembersTheSystem) {
    fake::FakeSystem machine;
    machine.AddDisk({.name = "sda", .bus = fake::Bus::usb, .sectors = 2000000, .removable = true});
    machine.AddDisk({.name = "sdb", .bus = fake::Bus::usb, .sectors = 2000000, .removable = true});
    machine.AddDisk({.name = "sdh", .bus = fake::Bus::usb, .sectors = 1000000, .removable = true});
    // md126 is built from the whole of sda and sdb; the root is on its second partition, so both
    // members are the system's, sda as its first member is 0, and sdh alone gets a letter.
    machine.AddStacked("md126", {"sda", "sdb"}, 2000000);
    machine.AddPartition("md126", 1, 2048, 100000);
    machine.AddPartition("md126", 2, 102048, 1800000);
    machine.Mount("md126p2", "/");
    fake::ScopedNamespace scope(machine.Root());
    const DiskNamespace& ns = DiskNamespace::Current();
    EXPECT_EQ(NumbersByName(ns), (std::map<std::string, int>{{"sda", 0}, {"sdb", 1}, {"sdh", 2}}));
    ASSERT_NE(ns.FindDisk(1), nullptr);
    EXPECT_TRUE(ns.FindDisk(1)->holdsSystem);
    EXPECT_EQ(LettersToDevices(ns, machine.Root()), (std::map<char, std::string>{{'D', "/dev/sdh"}}));
}

// Loop devices over block devices (losetup /dev/sdb2, mount -o
// loop,offset=...) are other names for parts of those devices.
class LoopAliasTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.AddDisk({.name = "vda", .bus = fake::Bus::virtio, .sectors = 4000000});
        machine.AddPartition("vda", 1, 2048, 3000000);
        machine.Mount("vda1", "/");
        machine.AddDisk({.name = "sdb", .bus = fake::Bus::usb, .sectors = 1000000, .removable = true});
        machine.AddPartition("sdb", 1, 2048, 100000);
        machine.AddPartition("sdb", 2, 102048, 800000);
        machine.Mount("sdb2", "/media/card");
        machine.AddDisk({.name = "sdh", .bus = fake::Bus::usb, .sectors = 1000000, .removable = true});
        // loop0 shows all of the card partition sdb2, loop1 the system partition vda1, and loop2
        // starts 1 MiB into the bare disk sdh.
        machine.AddDisk({.name = "loop0", .bus = fake::Bus::virtual_, .sectors = 800000, .backingFile = "/dev/sdb2"});
        machine.AddDisk({.name = "loop1", .bus = fake::Bus::virtual_, .sectors = 3000000, .backingFile = "/dev/vda1"});
        machine.AddDisk({.name = "loop2", .bus = fake::Bus::virtual_, .sectors = 4096, .backingFile = "/dev/sdh",
                         .loopOffset = 1 << 20});
        machine.Mount("loop2", "/media/stick");
        // A snap's squashfs, and a read-only loop device.
        machine.AddDisk({.name = "loop3", .bus = fake::Bus::virtual_, .sectors = 4096, .backingFile = "/srv/core.snap",
                         .readOnly = true});
        machine.Mount("loop3", "/snap/core/1");
        machine.AddDisk({.name = "loop4", .bus = fake::Bus::virtual_, .sectors = 4096, .backingFile = "/srv/ro.img",
                         .readOnly = true});
        machine.AddDisk({.name = "loop5", .bus = fake::Bus::virtual_, .sectors = 4096, .backingFile = "/srv/apps.img"});
        machine.Mount("loop5", "/opt/apps");
    }
    fake::FakeSystem machine;
};

TEST_F(LoopAliasTest, ALoopOverASystemPartitionIsTheSystemsAndGetsNoLetter) {
    fake::ScopedNamespace scope(machine.Root());
    const DiskNamespace& ns = DiskNamespace::Current();
    // loop1 shows vda1, which holds /, so it is the system's like vda itself.
    EXPECT_TRUE(ns.FindDisk(NumberOf(ns, "loop1"))->holdsSystem);
    // Cards mounted where a desktop mounts media keep their letters.
    EXPECT_EQ(LettersToDevices(ns, machine.Root()),
              (std::map<char, std::string>{{'D', "/dev/loop0"}, {'E', "/dev/loop2"}, {'F', "/dev/sdb1"},
                                           {'G', "/dev/sdb2"}, {'H', "/dev/sdh"}}));
}

TEST_F(LoopAliasTest, LoopDevicesInUseOrReadOnlyGetNoLetter) {
    fake::ScopedNamespace scope(machine.Root());
    const DiskNamespace& ns = DiskNamespace::Current();
    for (const char* name : {"loop3", "loop5"})
        EXPECT_TRUE(ns.FindDisk(NumberOf(ns, name))->holdsSystem) << name;
    // loop3 and loop5 are mounted outside the card places and loop4 is read-only; none of the
    // three may appear as a volume.
    for (const char* name : {"loop3", "loop4", "loop5"})
        for (const Volume& volume : ns.Volumes())
            EXPECT_NE(volume.devicePath, machine.Node(name));
}

TEST_F(LoopAliasTest, ALoopSharesWhatIsInUseOfTheDeviceBeneath) {
    fake::ScopedNamespace scope(machine.Root());
    // Ranges are in the coordinates of the disk asked about: loop2's offset of 1 << 20 bytes moves
    // its 4096 sectors to that place on sdh.
    const DiskNamespace& ns = DiskNamespace::Current();
    // loop0 shows the mounted sdb2: all of it is in use.
    EXPECT_EQ(ns.InUseRanges(NumberOf(ns, "loop0")), (std::vector<ByteRange>{{0, 800000ull * 512}}));
    // sdh holds a file system mounted through loop2 from its second MiB.
    EXPECT_EQ(ns.InUseRanges(NumberOf(ns, "sdh")), (std::vector<ByteRange>{{1 << 20, 4096ull * 512}}));
}

TEST(DiskNamespaceLoops, AnImageFileIsKnownByItsInodeNotItsPath) {
    fake::FakeSystem machine;
    const std::string card = machine.Root() + "/cards/card.img";
    const std::string link = machine.Root() + "/link.img";
    fake::MakeSparseFile(card, 65536ull * 512);
    // The hard link shares card.img's inode under another path.
    ASSERT_EQ(::link(card.c_str(), link.c_str()), 0);
    // loop0 reads card.img from sector 2048 on, 65536 - 2048 sectors, and is mounted.
    machine.AddDisk({.name = "loop0", .bus = fake::Bus::virtual_, .sectors = 65536 - 2048,
                     .backingFile = "/cards/card.img", .loopOffset = 2048 * 512});
    machine.Mount("loop0", "/media/card");
    fake::ScopedNamespace scope(machine.Root());
    DiskNamespace& ns = DiskNamespace::Current();
    ASSERT_EQ(ns.AddImageDrive('Q', link), "");
    const int disk = ns.FindVolume('Q')->extents.at(0).diskNumber;
    // The image was added through the link, yet its in-use range is loop0's, 2048 × 512 bytes in
    // and (65536 - 2048) × 512 long: the backing file is matched to the image by inode.
    EXPECT_TRUE(HasRange(ns.InUseRanges(disk), 2048 * 512, (65536 - 2048) * 512ull));
}

TEST(NaturalOrder, SortsNumbersByValue) {
    using platform::storage::NaturalLess;
    // Runs of digits compare by value, so 2 comes before 10 though '1' < '2' as text.
    EXPECT_TRUE(NaturalLess("loop2", "loop10"));
    EXPECT_FALSE(NaturalLess("loop10", "loop2"));
    // Where the letters differ, they decide: 'l' before 'm'.
    EXPECT_TRUE(NaturalLess("loop9", "mmcblk0"));
    // A name that is a prefix of the other sorts first, and NaturalLess is strict, so equal names
    // give false.
    EXPECT_TRUE(NaturalLess("sda", "sda1"));
    EXPECT_FALSE(NaturalLess("sda", "sda"));
}

} // namespace
