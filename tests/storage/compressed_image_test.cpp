// CFile on compressed images: each form told by its content, read as the
// image it holds, its length known before the first byte is used, and
// damaged or cut-short data raised as the file exception naming the file.
#include "platform/classlib/afx.h"
#include "storage/fake_system.h"
#include "support/compressed_files.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using testing_files::Compressor;
using testing_files::kCompressors;

std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Runs body; a file exception fails the test with its text.
template <typename Body>
void WithoutFileErrors(Body body) {
    try {
        body();
    } catch (const CFileException& e) {
        const std::u16string text = e.GetErrorMessage().Str();
        ADD_FAILURE() << "file error: " << std::string(text.begin(), text.end());
    }
}

class CompressedImageTest : public ::testing::Test {
protected:
    std::string Image(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        const std::string path = dir.Root() + "/" + name;
        testing_files::WriteAll(path, bytes);
        return path;
    }
    std::string Compressed(const Compressor& compressor, const std::string& image,
                           testing_files::Input input = testing_files::Input::file) {
        const std::string path = image + compressor.suffix;
        testing_files::Compress(compressor, image, path, input);
        return path;
    }
    // Everything the file hands out, read in pieces of piece bytes.
    static std::vector<std::uint8_t> ReadThrough(CFile& file, UINT piece) {
        std::vector<std::uint8_t> all, buffer(piece);
        while (const UINT got = file.Read(buffer.data(), piece))
            all.insert(all.end(), buffer.begin(), buffer.begin() + got);
        return all;
    }

    fake::FakeSystem dir;
};

TEST_F(CompressedImageTest, EveryFormReadsAsTheImageItHolds) {
    const std::size_t lengths[] = {0, 1, 5000, (std::size_t{1} << 20) + 7};
    for (const Compressor& compressor : kCompressors) {
        for (const std::size_t length : lengths) {
            SCOPED_TRACE(std::string(compressor.name) + ", " + std::to_string(length) + " bytes");
            const std::vector<std::uint8_t> bytes = testing_files::ImageBytes(length, 7);
            const std::string path = Compressed(compressor, Image("rootfs.img", bytes));
            WithoutFileErrors([&] {
            CFile file;
            ULONGLONG countedUpTo = 0;
            file.SetCountProgress([&](ULONGLONG done, ULONGLONG total) {
                EXPECT_LE(done, total);
                countedUpTo = done;
            });
            ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead | CFile::shareDenyNone));
            ASSERT_NE(file.CompressedFormat(), nullptr);
            EXPECT_EQ(std::u16string(file.CompressedFormat()), U16(compressor.name));
            EXPECT_EQ(file.GetLength(), length);
            // xz and zstd record the length; gzip and bzip2 are counted, to the file's end.
            const bool recorded = compressor.name == std::string("xz") || compressor.name == std::string("zstd");
            EXPECT_EQ(countedUpTo, recorded ? 0 : std::filesystem::file_size(path));
            EXPECT_EQ(ReadThrough(file, 1 << 20), bytes);
            file.SeekToBegin();
            std::vector<std::uint8_t> head(100);
            EXPECT_EQ(file.Read(head.data(), 100), std::min<std::size_t>(length, 100));
            EXPECT_TRUE(std::equal(head.begin(), head.begin() + std::min<std::size_t>(length, 100), bytes.begin()));
            });
        }
    }
}

TEST_F(CompressedImageTest, AFileIsReadAsItIsUnlessItsContentIsCompressed) {
    // Named like a compressed file, holding a plain image: read as it is.
    const std::vector<std::uint8_t> bytes = testing_files::ImageBytes(10000, 3);
    const std::string path = Image("rootfs.img.xz", bytes);
    CFile file;
    ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead));
    EXPECT_EQ(file.CompressedFormat(), nullptr);
    EXPECT_EQ(file.GetLength(), bytes.size());
    EXPECT_EQ(ReadThrough(file, 4096), bytes);
}

TEST_F(CompressedImageTest, SeveralMembersStreamsOrFramesReadAsOneImage) {
    const std::vector<std::uint8_t> first = testing_files::ImageBytes(300000, 1);
    const std::vector<std::uint8_t> second = testing_files::ImageBytes(200001, 2);
    std::vector<std::uint8_t> both = first;
    both.insert(both.end(), second.begin(), second.end());
    for (const Compressor& compressor : kCompressors) {
        SCOPED_TRACE(compressor.name);
        std::vector<std::uint8_t> joined = testing_files::ReadAll(Compressed(compressor, Image("a.img", first)));
        const std::vector<std::uint8_t> tail = testing_files::ReadAll(Compressed(compressor, Image("b.img", second)));
        joined.insert(joined.end(), tail.begin(), tail.end());
        const std::string path = Image(std::string("joined") + compressor.suffix, joined);
        WithoutFileErrors([&] {
            CFile file;
            ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead));
            EXPECT_EQ(file.GetLength(), both.size());
            EXPECT_EQ(ReadThrough(file, 65536), both);
        });
    }
}

TEST_F(CompressedImageTest, ZstdFromAPipeHasNoRecordedLengthAndIsCounted) {
    const std::vector<std::uint8_t> bytes = testing_files::ImageBytes(1 << 20, 5);
    const std::string path = Compressed(kCompressors[2], Image("rootfs.img", bytes), testing_files::Input::pipe);
    WithoutFileErrors([&] {
        CFile file;
        int reports = 0;
        file.SetCountProgress([&](ULONGLONG, ULONGLONG) { ++reports; });
        ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead));
        EXPECT_EQ(file.GetLength(), bytes.size());
        EXPECT_GT(reports, 0);
        EXPECT_EQ(ReadThrough(file, 1 << 20), bytes);
    });
}

TEST_F(CompressedImageTest, CountingTheLengthKeepsTheReadersPlace) {
    const std::vector<std::uint8_t> bytes = testing_files::ImageBytes(100000, 9);
    const std::string path = Compressed(kCompressors[0], Image("u-boot.bin", bytes));
    CFile file;
    ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead));
    std::vector<std::uint8_t> piece(1000);
    ASSERT_EQ(file.Read(piece.data(), 1000), 1000u);
    EXPECT_EQ(file.GetLength(), bytes.size());
    ASSERT_EQ(file.Read(piece.data(), 1000), 1000u);
    EXPECT_TRUE(std::equal(piece.begin(), piece.end(), bytes.begin() + 1000));
}

// Damage as downloads and copies do it. Cut short, or with bytes after the
// data, every form is refused when its length is taken, before any of the
// image is used; a byte changed in the middle is found there by the forms
// that are counted, and by xz and zstd (whose length is recorded apart from
// the data) at the latest with the image's last byte. Either way the file
// exception names the file, and the image is never handed out whole.
TEST_F(CompressedImageTest, DamagedDataRaisesTheFileExceptionNamingTheFile) {
    struct Damage {
        const char* what;
        void (*apply)(const std::string& path);
        bool foundByLengthInEveryForm;
    };
    const Damage damages[] = {
        {"cut short", testing_files::CutShort, true},
        {"a changed byte", testing_files::ChangeMiddleByte, false},
        {"bytes after the data",
         [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "trailing bytes!!"; },
         true},
    };
    const std::vector<std::uint8_t> bytes = testing_files::ImageBytes(1 << 20, 11);
    for (const Compressor& compressor : kCompressors) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(compressor.name) + ", " + damage.what);
            const std::string path = Compressed(compressor, Image("rootfs.img", bytes));
            damage.apply(path);
            CFile file;
            ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead)) << "the signature is intact";
            bool foundByLength = false;
            try {
                foundByLength = true;
                EXPECT_EQ(file.GetLength(), bytes.size());
                foundByLength = false;
                ReadThrough(file, 1 << 20);
                ADD_FAILURE() << "the damaged image was read whole";
            } catch (const CFileException& e) {
                EXPECT_EQ(e.m_cause, CFileException::damagedData);
                EXPECT_EQ(e.m_strFileName.Str(), U16(path));
                const std::u16string text = e.GetErrorMessage().Str();
                EXPECT_EQ(text.find(U16(path) + u" is damaged or cut short and cannot be unpacked ("), 0u)
                    << std::string(text.begin(), text.end());
            }
            if (damage.foundByLengthInEveryForm) {
                EXPECT_TRUE(foundByLength);
            }
        }
    }
}

TEST(CompressedImageMessage, SaysWhatIsWrongWithTheData) {
    const CFileException e(CFileException::damagedData, 0, u"/img/rootfs.img.xz",
                           u"the xz data ends before the image does: the file is cut short");
    EXPECT_EQ(e.GetErrorMessage().Str(), u"/img/rootfs.img.xz is damaged or cut short and cannot be unpacked (the xz "
                                         u"data ends before the image does: the file is cut short).");
}

} // namespace
