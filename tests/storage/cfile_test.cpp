// CFile: which paths open as image files, reading, and the file exception a
// system error raises, with its standard error text and box.
#include "platform/classlib/afx.h"
#include "platform/classlib/modal_answers.h"
#include "storage/fake_system.h"
#include "support/failing_file.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>

namespace {

// Widens each byte of s on its own to one UTF-16 unit: plain ASCII paths come through unchanged,
// while a multibyte UTF-8 character would turn into several separate units.
std::u16string U16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Counts the entries of /proc/self/fd, which besides this process's open descriptors include ".",
// ".." and the descriptor opendir itself holds while listing; the tests only compare counts taken
// the same way, so those extras cancel out.
int OpenDescriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (::readdir(dir) != nullptr)
        ++count;
    ::closedir(dir);
    return count;
}

// Each test gets a fresh fake directory holding path, a 16-byte file written by SetUp before the
// test body runs.
class CFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before any test opens the file.
        std::ofstream(path, std::ios::binary) << "0123456789abcdef";
    }
    fake::FakeSystem dir;
    // path is built from dir, which works only because dir is declared above it and members are
    // initialized in declaration order.
    std::string path = dir.Root() + "/zImage";
};

TEST_F(CFileTest, OnlyRegularFilesAndBlockDevicesOpen) {
    const std::string fifo = dir.Root() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::u16string name;
        CFileException::Cause cause;
    };
    // Each case pairs a name Open must refuse with the cause it must report: the empty name, a
    // missing file, a path that treats the regular file as a directory, a directory, a FIFO and a
    // character device.
    const Case cases[] = {
        {u"", CFileException::badPath},
        {U16(dir.Root() + "/missing.bin"), CFileException::fileNotFound},
        {U16(path + "/below-a-file"), CFileException::badPath},
        {U16(dir.Root()), CFileException::accessDenied},
        {U16(fifo), CFileException::invalidFile},  // refused at once, not after a writer comes
        {u"/dev/null", CFileException::invalidFile},
    };
    for (const Case& c : cases) {
        CFile file;
        CFileException error;
        EXPECT_FALSE(file.Open(c.name.c_str(), CFile::modeRead | CFile::shareDenyNone, &error))
            << std::string(c.name.begin(), c.name.end());
        EXPECT_FALSE(file.IsOpen());
        EXPECT_EQ(error.m_cause, c.cause) << std::string(c.name.begin(), c.name.end());
    }
    CFile file;
    EXPECT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead | CFile::shareDenyNone));
    EXPECT_EQ(file.GetFilePath().Str(), U16(path));
}

TEST_F(CFileTest, ReadsLengthAndSeeksToTheStart) {
    CFile file;
    ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead));
    EXPECT_EQ(file.GetLength(), 16u);
    char buffer[32] = {};
    // Reads return the count actually read: 10 of the 16 bytes here, then the remaining 6 of a
    // 32-byte request, then 0 at the end.
    EXPECT_EQ(file.Read(buffer, 10), 10u);
    EXPECT_EQ(file.Read(buffer, 32), 6u);  // fewer at the end
    EXPECT_EQ(std::string(buffer, 6), "abcdef");
    EXPECT_EQ(file.Read(buffer, 32), 0u);
    // SeekToBegin rewinds even after the end was reached, so the next 4 bytes are the file's
    // first.
    file.SeekToBegin();
    EXPECT_EQ(file.Read(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "0123");
}

TEST_F(CFileTest, ClosesOnEveryPath) {
    const int before = OpenDescriptors();
    {
        CFile file;
        ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead));
        EXPECT_EQ(OpenDescriptors(), before + 1);
    }
    EXPECT_EQ(OpenDescriptors(), before) << "the destructor closes";
    CFile file;
    ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead));
    ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead));  // opening again closes the first
    EXPECT_EQ(OpenDescriptors(), before + 1);
    file.Close();
    // A second Close on a closed file is allowed and leaves the count unchanged.
    file.Close();
    EXPECT_EQ(OpenDescriptors(), before);
    char byte;
    EXPECT_THROW(file.Read(&byte, 1), CFileException);
    EXPECT_THROW(file.GetLength(), CFileException);
}

TEST_F(CFileTest, AFailingReadThrowsTheFileExceptionByValue) {
    const FailingFile failing(dir.Root() + "/medium", "zImage", path, 12);
    // When the helper cannot build the failing medium on this machine, WhyNot says why and the
    // test is skipped rather than failed.
    if (!failing.WhyNot().empty())
        GTEST_SKIP() << failing.WhyNot();
    const std::string failingPath = failing.Path();
    CFile file;
    ASSERT_TRUE(file.Open(U16(failingPath).c_str(), CFile::modeRead));
    char buffer[8];
    EXPECT_EQ(file.Read(buffer, 8), 8u);
    try {
        file.Read(buffer, 8);
        FAIL() << "no exception";
    } catch (CFileException e) {
        EXPECT_EQ(e.m_cause, CFileException::hardIO);
        EXPECT_EQ(e.m_lOsError, EIO);
        EXPECT_EQ(e.m_strFileName.Str(), U16(failingPath));
        // The text joins the hardIO sentence, the file name and the system's text for EIO in
        // parentheses.
        EXPECT_EQ(e.GetErrorMessage().Str(),
                  u"A hardware I/O error was reported while accessing " + U16(failingPath) + u" (Input/output error).");
    }
    EXPECT_TRUE(file.IsOpen()) << "the caller closes the file";
}

TEST(CFileException, ErrorTextsNameTheFileAndTheError) {
    struct Case {
        CFileException::Cause cause;
        LONG err;
        std::u16string text;
    };
    // Each cause has its own sentence around the file name; the invalidFile case, given error 0,
    // ends without a parenthesized system text.
    const Case cases[] = {
        {CFileException::fileNotFound, ENOENT, u"/img/a.bin was not found (No such file or directory)."},
        {CFileException::accessDenied, EACCES, u"Access to /img/a.bin was denied (Permission denied)."},
        {CFileException::invalidFile, 0, u"/img/a.bin cannot be read as a file."},
        {CFileException::genericException, EXDEV, u"An unexpected error occurred while accessing /img/a.bin "
                                                  u"(Invalid cross-device link)."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CFileException(c.cause, c.err, u"/img/a.bin").GetErrorMessage().Str(), c.text);
}

TEST(CFileException, ReportErrorShowsTheTextWithAStopIcon) {
    std::vector<platform::classlib::MessageBoxCall> boxes;
    // The hook stands in for the message box: it records each call and answers IDOK, which
    // ReportError passes back.
    platform::classlib::SetMessageBoxHook([&](const platform::classlib::MessageBoxCall& call) {
        boxes.push_back(call);
        return IDOK;
    });
    const CFileException e(CFileException::hardIO, EIO, u"/img/rootfs.img");
    EXPECT_EQ(e.ReportError(), IDOK);
    // The hook is cleared before the assertions so that a failing ASSERT cannot leave it installed
    // for later tests.
    platform::classlib::SetMessageBoxHook({});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, e.GetErrorMessage().Str());
    // Checked through the mask because the style may carry other bits beside the icon.
    EXPECT_EQ(boxes[0].style & MB_ICONSTOP, MB_ICONSTOP);
}

} // namespace
