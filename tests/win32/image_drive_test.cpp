// The image drives of the Windows storage layer: a letter given to an image
// file answers the volume and physical-disk paths and queries the drive
// check makes, a card session keeps its transfers within the image as a
// card keeps them within its sectors, and every other path and handle is
// left to the system.
#include "card_image.h"
#include "platform/storage/card_session.h"
#include "platform/storage/storage.h"

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kCardBytes = 4 * 1024 * 1024;

class ImageDriveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { card = CardImage('G', kCardBytes); }

    static DWORD DiskNumberOf(const char16_t* volumePath) {
        const HANDLE volume = CreateFileW(volumePath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(volume, INVALID_HANDLE_VALUE);
        VOLUME_DISK_EXTENTS extents{};
        DWORD returned = 0;
        EXPECT_TRUE(DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof extents,
                                    &returned, nullptr));
        CloseHandle(volume);
        EXPECT_EQ(extents.NumberOfDiskExtents, 1u);
        EXPECT_EQ(extents.Extents[0].ExtentLength.QuadPart, static_cast<LONGLONG>(kCardBytes));
        return extents.Extents[0].DiskNumber;
    }

    static HANDLE OpenDisk(DWORD number, DWORD access) {
        const std::u16string path = platform::text::Format(u"\\\\.\\PhysicalDrive%u", static_cast<unsigned>(number));
        return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    static inline std::filesystem::path card;
};

TEST_F(ImageDriveTest, LetterLeadsToADiskOfTheImagesSizeNeverDiskZero) {
    const DWORD number = DiskNumberOf(u"\\\\?\\g:");
    EXPECT_NE(number, 0u);
    EXPECT_EQ(DiskNumberOf(u"\\\\?\\G:"), number);

    const HANDLE disk = OpenDisk(number, GENERIC_READ);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    EXPECT_TRUE(DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry,
                                &returned, nullptr));
    EXPECT_EQ(geometry.DiskSize.QuadPart, static_cast<LONGLONG>(kCardBytes));
    EXPECT_EQ(geometry.Geometry.BytesPerSector, 512u);
    // A disk is not a volume: it has no extents.
    EXPECT_FALSE(DeviceIoControl(disk, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &geometry, sizeof geometry,
                                 &returned, nullptr));
    CloseHandle(disk);
}

// A card session on the image disk writes the file as it writes a card:
// within its size, a write past the end stopping there with a short count,
// and a read delivering every byte asked for or none.
TEST_F(ImageDriveTest, TransfersKeepWithinTheCard) {
    const DWORD number = DiskNumberOf(u"\\\\?\\g:");
    const int disk = static_cast<int>(number);
    platform::storage::CardSession run(true);
    const platform::storage::CardSession::Size size = run.Measure(disk);
    EXPECT_EQ(size.bytes, kCardBytes);
    run.Plan({{0, ~ULONGLONG{0}}});  // the card's own end alone decides
    run.Hold(disk);
    const std::vector<std::uint8_t> sectors = Bytes(2048, 1);
    std::uint32_t written = 0;

    // The last two sectors and one beyond: the write stops at the end.
    EXPECT_EQ(run.Write(disk, kCardBytes - 1024, sectors.data(), 1536, &written), 0u);
    EXPECT_EQ(written, 1024u);
    EXPECT_EQ(std::filesystem::file_size(card), kCardBytes);

    // At the end: nothing is written, nor read.
    EXPECT_EQ(run.Write(disk, kCardBytes, sectors.data(), 512, &written), static_cast<DWORD>(ERROR_SECTOR_NOT_FOUND));
    EXPECT_EQ(written, 0u);
    const std::vector<std::uint8_t> untouched(1024, 0xEE);
    std::vector<std::uint8_t> back = untouched;
    EXPECT_EQ(run.Read(disk, kCardBytes, back.data(), 512), static_cast<DWORD>(ERROR_SECTOR_NOT_FOUND));

    // A read that would run past the end delivers nothing at all.
    EXPECT_EQ(run.Read(disk, kCardBytes - 512, back.data(), 1024), static_cast<DWORD>(ERROR_SECTOR_NOT_FOUND));
    EXPECT_EQ(back, untouched);

    EXPECT_EQ(run.Read(disk, kCardBytes - 1024, back.data(), 1024), 0u);
    EXPECT_EQ(back, std::vector<std::uint8_t>(sectors.begin(), sectors.begin() + 1024));
    EXPECT_EQ(ReadFileBytes(card, kCardBytes - 1024, 1024), back) << "the session wrote another file";
}

// A card session writes the image only inside its plan, and only once its
// run holds the card; the storage calls open the image's disk for reading
// alone, as they open a card's.
TEST_F(ImageDriveTest, OnlyTheRunsSessionWritesTheImageInsideItsPlan) {
    const int disk = static_cast<int>(DiskNumberOf(u"\\\\?\\g:"));
    const std::vector<std::uint8_t> before = ReadFileBytes(card, 8192, 4096);
    const std::vector<std::uint8_t> data = Bytes(4096, 7);
    struct Case {
        const char* what;
        std::vector<platform::storage::WriteRange> plan;
        bool hold;
    };
    const Case cases[] = {
        {"outside the plan", {{0, 8192}, {12288, 4096}}, true},
        {"across the plan's end", {{8192, 2048}}, true},
        {"not held", {{0, kCardBytes}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        platform::storage::CardSession run(true);
        EXPECT_EQ(run.Measure(disk).bytes, kCardBytes);
        run.Plan(c.plan);
        if (c.hold)
            run.Hold(disk);
        std::uint32_t written = 0;
        EXPECT_EQ(run.Write(disk, 8192, data.data(), 4096, &written), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        EXPECT_EQ(written, 0u);
    }
    EXPECT_EQ(ReadFileBytes(card, 8192, 4096), before);

    for (const DWORD access : {DWORD{GENERIC_WRITE}, DWORD{GENERIC_READ | GENERIC_WRITE}}) {
        SCOPED_TRACE(access);
        const HANDLE opened = OpenDisk(static_cast<DWORD>(disk), access);
        const DWORD error = GetLastError();
        EXPECT_EQ(opened, INVALID_HANDLE_VALUE);
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    }
}

// Through the storage calls the image's disk reads as a disk does: a read
// must lie wholly on it.
TEST_F(ImageDriveTest, StorageCallReadsKeepWithinTheCard) {
    const HANDLE disk = OpenDisk(DiskNumberOf(u"\\\\?\\g:"), GENERIC_READ);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    auto seek = [&](std::uint64_t offset) {
        LARGE_INTEGER to{};
        to.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(disk, to, nullptr, FILE_BEGIN);
    };
    std::vector<std::uint8_t> back(1024);
    DWORD done = 0;
    ASSERT_TRUE(seek(kCardBytes));
    EXPECT_FALSE(ReadFile(disk, back.data(), 512, &done, nullptr));
    ASSERT_TRUE(seek(kCardBytes - 512));
    EXPECT_FALSE(ReadFile(disk, back.data(), 1024, &done, nullptr));
    EXPECT_EQ(done, 0u);
    ASSERT_TRUE(seek(kCardBytes - 1024));
    EXPECT_TRUE(ReadFile(disk, back.data(), 1024, &done, nullptr));
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(back, ReadFileBytes(card, kCardBytes - 1024, 1024));
    CloseHandle(disk);
}

TEST_F(ImageDriveTest, VolumeTakesNoWritesAndOtherPathsAreTheSystems) {
    EXPECT_EQ(CreateFileW(u"\\\\?\\g:", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // No image behind these: the system answers, and wine has no such devices.
    EXPECT_EQ(CreateFileW(u"\\\\?\\q:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenDisk(77, GENERIC_READ), INVALID_HANDLE_VALUE);
}

TEST_F(ImageDriveTest, AHandleValueUsedAgainIsNoLongerTheImage) {
    const HANDLE volume = CreateFileW(u"\\\\?\\g:", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(volume, INVALID_HANDLE_VALUE);
    CloseHandle(volume);
    // An ordinary file opened behind the tool's back may get the same value;
    // asking it for extents is the system's business, which refuses.
    const std::filesystem::path other = TempFile("other.bin");
    WriteFileBytes(other, Bytes(4096, 2));
    const HANDLE file = ::CreateFileW(other.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    EXPECT_FALSE(DeviceIoControl(file, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents, sizeof extents,
                                 &returned, nullptr));
    CloseHandle(file);
    std::filesystem::remove(other);
}

TEST(ImageDrives, RefusedLettersAndFiles) {
    EXPECT_NE(platform::storage::AddImageDrive('C', "card.img"), "");
    EXPECT_NE(platform::storage::AddImageDrive('H', platform::text::ToUtf8(TempFile("missing.img").u16string())), "");
    EXPECT_NE(platform::storage::AddImageDrive('H', platform::text::ToUtf8(std::filesystem::temp_directory_path().u16string())), "");
    const std::filesystem::path image = TempFile("twice.img");
    WriteFileBytes(image, Bytes(8192, 3));
    EXPECT_EQ(platform::storage::AddImageDrive('K', platform::text::ToUtf8(image.u16string())), "");
    EXPECT_NE(platform::storage::AddImageDrive('k', platform::text::ToUtf8(image.u16string())), "");
    EXPECT_NE(platform::storage::DescribeDrive('K').find("image file"), std::string::npos);
}

} // namespace
