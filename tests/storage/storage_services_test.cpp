// The storage services on a fake machine and on image files: a letter's
// disk, the card session's measure and direct transfers, the limits of a
// disk, refused writes, ordinary files and the error codes callers see.
#include "platform/storage/card_session.h"
#include "platform/storage/letter_disk.h"
#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/error_map.h"
#include "platform/storage/storage.h"
#include "storage/machine_table.h"
#include "storage/storage_test_support.h"
#include "support/card_openers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <thread>

namespace {

using namespace storage_test;
using platform::storage::DiskNamespace;

// One mebibyte, 1,048,576 bytes. The int shift fits easily, and the value converts to std::size_t
// for buffer sizes and to the 32-bit transfer lengths used below.
constexpr std::size_t kMiB = 1 << 20;

// The fake machine is built in the constructor, so its disks and mounts exist before any fixture
// member that refers to its root is initialized.
struct BuiltMachine : fake::FakeSystem {
    BuiltMachine() { fake::BuildMachine(*this, "/srv/cards"); }
};

// The fake machine of machine_table.h, with the namespace pointed at it.
class FakeMachineTest : public ::testing::Test {
protected:
    // This is declared before scope on purpose. Members initialize in declaration order, so the
    // machine is built before the namespace is pointed at its root, and scope is destroyed first.
    BuiltMachine machine;
    fake::ScopedNamespace scope{machine.Root()};
};

// One image file as the only card: disk 1, drive E.
class ImageDriveTest : public ::testing::Test {
protected:
    // Every ImageDriveTest starts from a 4,194,304-byte sparse image, 8192 × 512. The first check
    // requires AddImageDrive to return an empty string. The second requires E's first extent to be
    // disk 1, the disk number every ImageDrive test passes to the session.
    void SetUp() override {
        fake::MakeSparseFile(image, sectors * 512);
        ASSERT_EQ(DiskNamespace::Current().AddImageDrive('E', image), "");
        ASSERT_EQ(DiskNamespace::Current().FindVolume('E')->extents[0].diskNumber, 1);
    }
    // sectors is updated before the file is remade, so later uses of sectors * 512 agree with the
    // image's real length.
    void Resize(std::uint64_t newSectors) {
        sectors = newSectors;
        fake::MakeSparseFile(image, sectors * 512);
    }
    // The fake system only supplies a root directory here. The only disk the namespace knows is
    // the image added in SetUp.
    fake::FakeSystem machine;  // an empty machine: no disks of its own
    fake::ScopedNamespace scope{machine.Root()};
    // This relies on machine being declared above it: a default member initializer runs in
    // declaration order, so Root() is already valid.
    std::string image = machine.Root() + "/card.img";
    std::uint64_t sectors = 8192;  // 4 MiB
};

// A letter's disk is the one disk its volume lies on; the names of volumes
// and disks are not files, and no handle opens on them.
TEST_F(FakeMachineTest, ALetterNamesTheOneDiskItsVolumeLiesOn) {
    // 'i' and 'I' give the same disk, so letters are matched without regard to case. Each -1 is a
    // letter that must not resolve to a single disk.
    const std::pair<char, int> letters[] = {
        {'i', 8}, {'I', 8}, {'j', 8}, {'l', 13}, {'h', 5},
        {'m', -1},  // no volume has M
        {'c', -1},
        {'k', -1},  // one volume over two disks
    };
    for (const auto& [letter, disk] : letters)
        EXPECT_EQ(platform::storage::DiskOfLetter(letter), disk) << letter;
    // The paths are a volume path, a device path, an existing physical drive and an absent one.
    // Every one must be refused with access denied rather than not found.
    for (const std::u16string path : {u"\\\\?\\i:", u"\\\\.\\i:", u"\\\\.\\PhysicalDrive8", u"\\\\.\\PhysicalDrive99"}) {
        // The error is cleared first, so a code left by an earlier call cannot satisfy the check
        // below.
        SetLastError(0);
        Handle h(Open(path, GENERIC_READ));
        EXPECT_FALSE(h.ok()) << std::string(path.begin(), path.end());
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED) << std::string(path.begin(), path.end());
    }
}

TEST_F(FakeMachineTest, TheSessionMeasuresTheCardItOpens) {
    struct Case {
        int disk;
        std::uint64_t bytes;
        std::uint32_t error;
    };
    // 2^32 sectors × 512 bytes gives 2,199,023,255,552 bytes. This shows the size is not held in
    // 32 bits of sectors or bytes.
    const Case cases[] = {
        {5, 3965190144ull, 0},
        {1, 4294967296ull, 0},
        {3, 2199023255552ull, 0},  // 2^32 sectors
        {7, 976773168ull * 512, 0},
        {0, 0, 0},                 // the system disk may be read
        {4, 0, ERROR_FILE_NOT_FOUND},  // its node is gone
        {99, 0, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // A fresh session per case means nothing measured for one disk can carry into the next.
        platform::storage::CardSession session(false);
        const platform::storage::CardSession::Size size = session.Measure(c.disk);
        // Disk 0's size depends on the fake machine, so only a positive byte count is checked. Its
        // error and sector size are not compared.
        if (c.disk == 0) {
            EXPECT_GT(size.bytes, 0u);
            continue;
        }
        EXPECT_EQ(size.bytes, c.bytes) << c.disk;
        EXPECT_EQ(size.error, c.error) << c.disk;
        // The sector size is only meaningful, and only checked, when measuring succeeded.
        if (c.error == 0) {
            EXPECT_EQ(size.sectorBytes, 512u) << c.disk;
        }
    }
}

TEST_F(FakeMachineTest, SystemDisksAreNeverWritten) {
    AlignedBuffer data(4096);
    // Each disk gets its own run. The preset written value must still be 0 after the refusal.
    for (int disk : {0, 7, 9, 12, 14}) {  // root, /home, /var, swap, swap
        AnywhereRun run;
        std::uint32_t written = 0;
        EXPECT_EQ(run.session.Write(disk, 0, data.bytes, 4096, &written), ERROR_ACCESS_DENIED) << disk;
        EXPECT_EQ(written, 0u);
    }
}

TEST_F(FakeMachineTest, WritesIntoAMountedPartitionAreRefused) {
    AnywhereRun run;  // the plan allows every byte: the disk's own limits decide
    // Disk 8: sdb1 at sectors 2048..206847, sdb2 (mounted) from 206848.
    const std::string node = machine.Node("sdb");
    // 64 KiB is 128 sectors. The case 206848 − 128 writes sectors 206720 to 206847, ending just
    // before sdb2. The case at −127 overlaps sdb2's first sector by one sector.
    AlignedBuffer data(64 * 1024);
    FillPattern(data.bytes, data.length, 1);
    struct Case {
        std::uint64_t sector;
        DWORD bytes;
        bool allowed;
    };
    const Case cases[] = {
        {0, 512, true},                       // the partition table
        {2048, 65536, true},                  // inside sdb1
        {206848 - 128, 65536, true},          // ends where sdb2 begins
        {206848 - 127, 65536, false},         // runs into sdb2
        {206848, 512, false},                 // its first sector
        {300000, 4096, false},                // inside it
        {1000, 512, true},                    // before the first partition
    };
    for (const Case& c : cases) {
        // The bytes are read before the write, so a refused case can prove that nothing changed on
        // the disk node.
        const std::vector<std::uint8_t> before = ReadBytes(node, c.sector * 512, c.bytes);
        // The value starts at a nonzero placeholder, so a refusal must actively report 0 bytes
        // written.
        std::uint32_t written = 12345;
        const std::uint32_t error = run.session.Write(8, c.sector * 512, data.bytes, c.bytes, &written);
        EXPECT_EQ(error == 0, c.allowed) << c.sector;
        if (c.allowed) {
            EXPECT_EQ(written, c.bytes);
            EXPECT_EQ(ReadBytes(node, c.sector * 512, c.bytes),
                      std::vector<std::uint8_t>(data.bytes, data.bytes + c.bytes));
        } else {
            EXPECT_EQ(error, ERROR_ACCESS_DENIED);
            EXPECT_EQ(written, 0u);
            EXPECT_EQ(ReadBytes(node, c.sector * 512, c.bytes), before) << "nothing written at " << c.sector;
        }
    }
    // Reading the mounted partition is allowed.
    EXPECT_EQ(run.session.Read(8, 300000ull * 512, data.bytes, 4096), 0u);
}

TEST_F(FakeMachineTest, AFaultInjectingOpenerStillSitsBehindTheSafetyChecks) {
    // This wraps a real device and caps every WriteAt at 4096 bytes. The session sees a device
    // that accepts at most 8 sectors per call.
    struct ShortWrites : platform::storage::RawDevice {
        std::unique_ptr<RawDevice> inner;
        std::uint32_t ReadAt(std::uint64_t o, void* b, std::uint32_t n, std::uint32_t* d) override {
            return inner->ReadAt(o, b, n, d);
        }
        std::uint32_t WriteAt(std::uint64_t o, const void* b, std::uint32_t n, std::uint32_t* d) override {
            return inner->WriteAt(o, b, n < 4096 ? n : 4096, d);
        }
        std::uint64_t SizeBytes() const override { return inner->SizeBytes(); }
    };
    int opened = 0;
    // The opener is held in an optional, so reset() can end it before the refusing opener is
    // installed.
    std::optional<test_support::OpenerInUse> shortWrites;
    shortWrites.emplace(test_support::Opener(
        [&](const platform::storage::Disk& disk, const platform::storage::OpenMode& mode)
            -> std::unique_ptr<platform::storage::RawDevice> {
            ++opened;
            std::uint32_t error = 0;
            auto device = std::make_unique<ShortWrites>();
            device->inner = platform::storage::OpenDiskNode(disk, mode, &error);
            // If OpenDiskNode fails, nullptr is returned instead of a wrapper around a null inner
            // device.
            return device->inner ? std::unique_ptr<platform::storage::RawDevice>(std::move(device)) : nullptr;
        }));
    AlignedBuffer data(16384 * 512);
    std::uint32_t written = 0;
    {
        AnywhereRun run;
        // The 8 MiB write returns success but reports only the 4096 bytes the device accepted. The
        // short count is passed through to the caller.
        EXPECT_EQ(run.session.Write(13, 0, data.bytes, 16384 * 512, &written), 0u);
        EXPECT_EQ(written, 4096u);  // "Only copy 8 sectors"
    }
    {
        AnywhereRun run;
        // Both writes in this run are refused: one into the mounted sdb2 on disk 8, one into
        // system disk 0.
        EXPECT_EQ(run.session.Write(8, 206848ull * 512, data.bytes, 512, &written), ERROR_ACCESS_DENIED);
        EXPECT_EQ(run.session.Write(0, 0, data.bytes, 512, &written), ERROR_ACCESS_DENIED);
    }
    // Across both runs the opener was called exactly twice, while the disk 0 write was still
    // refused.
    EXPECT_EQ(opened, 2);  // the system disk never reached the opener

    shortWrites.reset();
    // This opener returns a null device for every disk. The session then reports access denied,
    // even for a read.
    const test_support::OpenerInUse refusing(test_support::Opener(
        [](const platform::storage::Disk&, const platform::storage::OpenMode&) {
            return std::unique_ptr<platform::storage::RawDevice>();
        }));
    platform::storage::CardSession session(true);
    EXPECT_EQ(session.Read(13, 0, data.bytes, 512), ERROR_ACCESS_DENIED);
}

// A write reaches the card only inside the plan its run handed the card
// session, whoever asks for it: here the session itself, with no dialog or
// run above it. A session without a plan writes nothing, and nothing opens
// the card for writing but a session.
TEST_F(ImageDriveTest, WritesLandOnlyInsideThePlanOfTheRun) {
    // The plan covers sector 2048, bytes 1,048,576 to 1,056,767 (8192 bytes). A write starting at
    // 1,049,088 with 8192 bytes ends at 1,057,280, past the plan.
    constexpr std::uint64_t kPlanned = 2048 * 512;
    constexpr DWORD kPlannedBytes = 16 * 512;
    AlignedBuffer data(kPlannedBytes);
    FillPattern(data.bytes, kPlannedBytes, 5);
    struct Case {
        const char* what;
        bool planned;
        std::uint64_t offset;
        DWORD bytes;
        bool lands;
    };
    const Case cases[] = {
        {"a session that was handed no plan", false, kPlanned, kPlannedBytes, false},
        {"the planned range", true, kPlanned, kPlannedBytes, true},
        {"a sector inside it", true, kPlanned + 512, 512, true},
        {"the sector before it", true, kPlanned - 512, 512, false},
        {"the sector after it", true, kPlanned + kPlannedBytes, 512, false},
        {"a write that starts inside and runs past it", true, kPlanned + 512, kPlannedBytes, false},
        {"the partition table", true, 0, 512, false},
    };
    for (const Case& c : cases) {
        // The image is truncated and then recreated, so each case starts on an all-zero card. A
        // refused write can then be detected as any nonzero byte.
        std::filesystem::resize_file(image, 0);
        fake::MakeSparseFile(image, sectors * 512);
        platform::storage::CardSession session(true);
        // Only the planned cases hand the session a range. The first case checks a session with no
        // plan at all.
        if (c.planned)
            session.Plan({{kPlanned, kPlannedBytes}});
        std::uint32_t written = 0;
        const std::uint32_t error = session.Write(1, c.offset, data.bytes, c.bytes, &written);
        EXPECT_EQ(error == 0, c.lands) << c.what;
        const std::vector<std::uint8_t> onCard = ReadBytes(image, c.offset, c.bytes);
        if (c.lands) {
            EXPECT_EQ(onCard, std::vector<std::uint8_t>(data.bytes, data.bytes + c.bytes)) << c.what;
        } else {
            EXPECT_EQ(error, ERROR_ACCESS_DENIED) << c.what;
            EXPECT_EQ(onCard, std::vector<std::uint8_t>(c.bytes, 0)) << c.what << ": something was written";
        }
    }
    // A plain handle on disk 1 cannot be opened for writing; only the session writes.
    Handle file(Open(DiskPath(1), GENERIC_WRITE));
    EXPECT_FALSE(file.ok());
}

TEST_F(ImageDriveTest, DirectTransfersBypassThePageCache) {
    AlignedBuffer data(kMiB);
    FillPattern(data.bytes, kMiB, 2);
    {
        AnywhereRun run;
        std::uint32_t written = 0;
        ASSERT_EQ(run.session.Write(1, 2048 * 512, data.bytes, kMiB, &written), 0u);
        EXPECT_EQ(written, kMiB);
    }
    // The image's pages are dropped before the read. Any page cached afterwards must then come
    // from the read itself.
    EvictFromCache(image);

    AlignedBuffer back(kMiB);
    platform::storage::CardSession reader(false);
    // A separate session, not the run, does the read, so nothing buffered by the writer can serve
    // it.
    ASSERT_EQ(reader.Read(1, 2048 * 512, back.bytes, kMiB), 0u);
    EXPECT_EQ(std::memcmp(back.bytes, data.bytes, kMiB), 0);
    EXPECT_EQ(CachedPages(image, 2048 * 512, kMiB), 0u) << "an unbuffered read went through the page cache";

    // The control: a buffered read of the same range fills the cache.
    EXPECT_EQ(ReadBytes(image, 2048 * 512, kMiB), std::vector<std::uint8_t>(data.bytes, data.bytes + kMiB));
    // This control shows that CachedPages does see pages when a buffered read fills them. The
    // earlier zero is therefore meaningful.
    EXPECT_GT(CachedPages(image, 2048 * 512, kMiB), 0u);
}

TEST_F(ImageDriveTest, UnalignedBuffersAreMovedThroughAnAlignedOne) {
    AnywhereRun run;  // the plan allows every byte: the disk's own limits decide
    // 3 MiB crosses the 1 MiB bounce buffer's boundaries.
    constexpr std::size_t kBytes = 3 * kMiB;
    AlignedBuffer data(kBytes + 8);
    // An offset of 3 bytes makes the caller's buffer misaligned, even though AlignedBuffer's own
    // start is aligned.
    std::uint8_t* odd = data.bytes + 3;
    FillPattern(odd, kBytes, 3);
    std::uint32_t written = 0;
    // The write starts at byte 512, sector 1, so its position is sector-aligned while its memory
    // is not.
    ASSERT_EQ(run.session.Write(1, 512, odd, kBytes, &written), 0u);
    EXPECT_EQ(written, kBytes);
    EXPECT_EQ(ReadBytes(image, 512, kBytes), std::vector<std::uint8_t>(odd, odd + kBytes));

    EvictFromCache(image);
    AlignedBuffer back(kBytes + 8);
    // The read lands at offset 5, which is also misaligned, and covers the same 3 MiB.
    ASSERT_EQ(run.session.Read(1, 512, back.bytes + 5, kBytes), 0u);
    EXPECT_EQ(std::memcmp(back.bytes + 5, odd, kBytes), 0);
    // No page anywhere in the first 4 MiB may be cached. The misaligned path must stay unbuffered,
    // not fall back to buffered I/O.
    EXPECT_EQ(CachedPages(image, 0, 4 * kMiB), 0u);

    // Offsets and lengths must still be whole sectors, as for any unbuffered transfer.
    EXPECT_EQ(run.session.Read(1, 100, back.bytes, 512), ERROR_INVALID_PARAMETER);
}

TEST_F(ImageDriveTest, OffsetsBeyondFourGigabytesReachTheirSector) {
    // 8,388,608 + 16 sectors is 4 GiB plus 8192 bytes. This leaves room for a 4096-byte write at
    // exactly the 4 GiB mark.
    Resize(8388608 + 16);
    AnywhereRun run;  // the plan allows every byte: the disk's own limits decide
    AlignedBuffer data(4096);
    FillPattern(data.bytes, 4096, 4);
    std::uint32_t written = 0;
    // 4,294,967,296 cut to 32 bits would be 0. The read-back at the full offset then would not
    // match, so this check catches truncation.
    ASSERT_EQ(run.session.Write(1, 4294967296ull, data.bytes, 4096, &written), 0u);  // sector 8,388,608
    EXPECT_EQ(ReadBytes(image, 4294967296ull, 4096), std::vector<std::uint8_t>(data.bytes, data.bytes + 4096));
}

TEST_F(ImageDriveTest, TransfersStayInsideTheDisk) {
    AnywhereRun run;  // the plan allows every byte: the disk's own limits decide
    // end is 4,194,304 bytes for the default 8192 sectors.
    const std::uint64_t end = sectors * 512;
    AlignedBuffer data(64 * 1024);
    struct Case {
        std::uint64_t offset;
        DWORD bytes;
        bool write;
        DWORD error;
        DWORD moved;  // written, when the write went
    };
    const Case cases[] = {
        {end - 4096, 4096, false, 0, 0},
        {end, 512, false, ERROR_SECTOR_NOT_FOUND, 0},
        {end - 4096, 8192, false, ERROR_SECTOR_NOT_FOUND, 0},  // never half a read taken for whole
        {0xFFFFFFFFull * 512, 512, false, ERROR_SECTOR_NOT_FOUND, 0},  // a start below sector 0
        {end, 512, true, ERROR_SECTOR_NOT_FOUND, 0},
        {0xFFFFFFFFull * 512, 512, true, ERROR_SECTOR_NOT_FOUND, 0},
        {end - 4096, 65536, true, 0, 4096},  // a short write: what fits
    };
    for (const Case& c : cases) {
        // The value starts at 999, so each write must set it, including on failure.
        std::uint32_t moved = 999;
        const std::uint32_t error = c.write ? run.session.Write(1, c.offset, data.bytes, c.bytes, &moved)
                                            : run.session.Read(1, c.offset, data.bytes, c.bytes);
        EXPECT_EQ(error, c.error) << c.offset << (c.write ? " write" : " read");
        if (c.write) {
            EXPECT_EQ(moved, c.moved) << c.offset;
        }
    }
    // No write past the end, not even the short one, extends the file.
    EXPECT_EQ(std::filesystem::file_size(image), end) << "an image drive never grows";
}

TEST(OrdinaryFiles, CreateWriteSeekAndRead) {
    fake::FakeSystem dir;
    const std::u16string path = u"" + std::u16string(dir.Root().begin(), dir.Root().end()) + u"/settings.dat";
    // The file is first made 9000 bytes long. If CREATE_ALWAYS did not truncate, the seek below
    // would give 8997 instead of 5.
    fake::MakeSparseFile(std::string(path.begin(), path.end()), 9000);  // CREATE_ALWAYS cuts it
    {
        Handle file(Open(path, GENERIC_WRITE, 0, CREATE_ALWAYS));
        ASSERT_TRUE(file.ok());
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(file, "abcdefgh", 8, &written, nullptr));
        EXPECT_EQ(written, 8u);
        DWORD read = 0;
        char byte;
        // A handle opened write-only refuses reads with access denied.
        EXPECT_FALSE(ReadFile(file, &byte, 1, &read, nullptr));
        EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    }
    Handle file(Open(path, GENERIC_READ));
    ASSERT_TRUE(file.ok());
    char text[16] = {};
    DWORD read = 0;
    LARGE_INTEGER back{};
    back.QuadPart = -3;
    LARGE_INTEGER at{};
    ASSERT_TRUE(SetFilePointerEx(file, back, &at, FILE_END));
    // 8 bytes minus 3 from the end gives position 5, where "fgh" starts.
    EXPECT_EQ(at.QuadPart, 5);
    ASSERT_TRUE(ReadFile(file, text, sizeof text, &read, nullptr));
    EXPECT_EQ(std::string(text, read), "fgh");
    ASSERT_TRUE(ReadFile(file, text, sizeof text, &read, nullptr));  // at the end: success, nothing read
    EXPECT_EQ(read, 0u);
    back.QuadPart = -9;
    // 8 − 9 = −1 is before the start. The seek fails with a negative-seek error.
    EXPECT_FALSE(SetFilePointerEx(file, back, &at, FILE_END));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    // Move method 7 is outside the accepted values and is reported as an invalid parameter.
    EXPECT_FALSE(SetFilePointerEx(file, back, &at, 7));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_FALSE(WriteFile(file, "x", 1, &read, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(OrdinaryFiles, OnlyRegularFilesOpenAndErrorsMapToSystemCodes) {
    fake::FakeSystem dir;
    const std::string root = dir.Root();
    const std::string fifo = root + "/fifo";
    // The FIFO exists so the case list can check that opening a non-regular file is refused.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto u16 = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    struct Case {
        std::u16string path;
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    const Case cases[] = {
        {u16(root + "/missing.dat"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {u16(root + "/no/such/dir/x.dat"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u16(root + "/no/such/dir/x.dat"), GENERIC_WRITE, CREATE_ALWAYS, ERROR_PATH_NOT_FOUND},
        {u16(root + "/missing.dat/x.dat"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u16(root), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {u16(root), GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {u16(fifo), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // and does not wait for a writer
        {u"/dev/null", GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {u"/dev/vda", GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},  // a disk is no settings file
        {u"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {u16(root + "/x.dat"), GENERIC_READ, 4, ERROR_INVALID_PARAMETER},
        {u16(root + "/" + std::string(300, 'n')), GENERIC_READ, OPEN_EXISTING, ERROR_INVALID_NAME},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        Handle h(Open(c.path, c.access, 0, c.disposition));
        EXPECT_FALSE(h.ok()) << std::string(c.path.begin(), c.path.end());
        EXPECT_EQ(GetLastError(), c.error) << std::string(c.path.begin(), c.path.end());
    }
    // This confirms /dev/null is a character device, so the refusal above was for a non-regular
    // file that really exists.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(Handles, UnknownAndClosedHandlesAreRefused) {
    DWORD n = 0;
    char byte = 0;
    // INVALID_HANDLE_VALUE is rejected before any file is touched.
    EXPECT_FALSE(ReadFile(INVALID_HANDLE_VALUE, &byte, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    fake::FakeSystem dir;
    const std::string path = dir.Root() + "/a.bin";
    fake::MakeSparseFile(path, 10);
    HANDLE h = Open(std::u16string(path.begin(), path.end()), GENERIC_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(CloseHandle(h));
    // A second close of the same handle fails. The handle is no longer known after the first
    // close.
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // The closed handle also stays refused for writing.
    EXPECT_FALSE(WriteFile(h, &byte, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(ErrorCodes, LinuxErrorsBecomeTheCodesCallersKnow) {
    using platform::storage::ErrorFromErrno;
    // Each errno in the table maps to one code. EPERM and EACCES share access denied, and EXDEV
    // falls to the general failure code.
    const std::pair<int, DWORD> cases[] = {
        {EACCES, ERROR_ACCESS_DENIED},   {EPERM, ERROR_ACCESS_DENIED},      {ENOENT, ERROR_FILE_NOT_FOUND},
        {ENOTDIR, ERROR_PATH_NOT_FOUND}, {EINVAL, ERROR_INVALID_PARAMETER}, {ENOSPC, ERROR_DISK_FULL},
        {EIO, ERROR_IO_DEVICE},          {EROFS, ERROR_WRITE_PROTECT},      {ENOMEDIUM, ERROR_NOT_READY},
        {EBUSY, ERROR_SHARING_VIOLATION}, {EBADF, ERROR_INVALID_HANDLE},    {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
        {EMFILE, ERROR_TOO_MANY_OPEN_FILES}, {EXDEV, ERROR_GEN_FAILURE},
    };
    for (const auto& [err, code] : cases)
        EXPECT_EQ(ErrorFromErrno(err), code) << err;
}

TEST(ErrorCodes, TheLastErrorBelongsToItsThread) {
    SetLastError(ERROR_DISK_FULL);
    DWORD seen = 0;
    // The new thread must start with no error of its own, despite the main thread's
    // ERROR_DISK_FULL. Its own SetLastError must not reach the main thread.
    std::thread other([&] {
        seen = GetLastError();
        SetLastError(ERROR_ACCESS_DENIED);
    });
    // The join comes before the checks, so seen has been written and the other thread's error has
    // been set.
    other.join();
    EXPECT_EQ(seen, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_DISK_FULL);
}

} // namespace
