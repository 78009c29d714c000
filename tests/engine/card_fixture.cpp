/*
 * Shared helpers and a fixture for engine tests, which run the main dialog against a sparse card
 * file mounted as drive E. The helpers build image bytes and read the card file back, and
 * `DataRanges` with `ExpectDataOnlyIn` check which 4 KiB blocks hold data. `SetUp` makes a
 * temporary folder and records every message box, answering OK. `InsertCard` resets the card and
 * starts a card session, and `UseTestCard` swaps in a `TestCard` device. Every device opened after
 * that shares one `TestCardState`: its read and write counters pick which transfer gets a fault,
 * and each transfer is logged into `transfers`. `TearDown` takes the dialog's session pointer away
 * before the session itself is destroyed.
 */
#include "card_fixture.h"

#include "platform/text/wide_format.h"
#include "support/card_openers.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace enginetest {

using platform::storage::DiskNamespace;
using platform::storage::RawDevice;

std::u16string U16(const std::string& text) {
    return platform::text::FromUtf8(text);
}

std::vector<BYTE> ImageBytes(std::size_t length, std::uint32_t seed) {
    std::vector<BYTE> bytes(length);
    // A fixed recurrence, so a seed always yields the same bytes. `1 + x % 255` keeps every byte
    // in 1 to 255.
    std::uint32_t state = seed * 2654435761u + 12345;
    for (BYTE& b : bytes) {
        state = state * 1103515245u + 12345;
        b = static_cast<BYTE>(1 + (state >> 16) % 255);
    }
    return bytes;
}

void WriteWholeFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path;
}

void WriteSparseImage(const std::string& path, std::uint64_t length) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(length)), 0);
    // Chunk marks count up from 1, one per 8 MiB chunk, and `ftruncate` has left everything else a
    // hole.
    BYTE mark = 1;
    for (std::uint64_t offset = 0; offset < length; offset += kChunk, ++mark)
        ASSERT_EQ(::pwrite(fd, &mark, 1, static_cast<off_t>(offset)), 1);
    // A zero length has no last byte; `length - 1` would wrap. When the last byte is also a
    // chunk's first, 0xEE replaces that chunk's mark (length 1 gives a file of one 0xEE byte).
    if (length > 0) {
        const BYTE last = 0xEE;
        ASSERT_EQ(::pwrite(fd, &last, 1, static_cast<off_t>(length - 1)), 1);
    }
    ::close(fd);
}

std::vector<BYTE> ReadFileAt(const std::string& path, std::uint64_t offset, std::size_t length) {
    std::vector<BYTE> bytes(length);
    const int fd = ::open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << path;
    if (fd < 0)
        return {};
    // A short read still returns `length` bytes, zero past the part read, after the failed
    // expectation is recorded.
    const ssize_t got = ::pread(fd, bytes.data(), length, static_cast<off_t>(offset));
    ::close(fd);
    EXPECT_EQ(got, static_cast<ssize_t>(length)) << path << " at " << offset;
    return bytes;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> DataRanges(const std::string& path) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return ranges;
    off_t offset = 0;
    for (;;) {
        // `SEEK_DATA` fails once no data lies at or after offset, which ends the loop. The file's
        // end counts as a hole, so the last range ends at the file size.
        const off_t data = ::lseek(fd, offset, SEEK_DATA);
        if (data < 0)
            break;
        const off_t hole = ::lseek(fd, data, SEEK_HOLE);
        ranges.emplace_back(data, hole);
        offset = hole;
    }
    ::close(fd);
    return ranges;
}

void ExpectDataOnlyIn(const std::string& cardPath, const std::vector<SectorRun>& runs) {
    constexpr std::uint64_t kBlock = 4096;
    for (const auto& [first, end] : DataRanges(cardPath)) {
        // The start is rounded down to 4 KiB. A run need only overlap the block: BL1 at sector
        // 19982 starts at byte 10,230,784, inside the block at 10,227,712, which therefore counts
        // as written.
        for (std::uint64_t block = first / kBlock * kBlock; block < end; block += kBlock) {
            const bool written = std::any_of(runs.begin(), runs.end(), [block](const SectorRun& run) {
                return block < (run.first + run.count) * kSector && run.first * kSector < block + kBlock;
            });
            EXPECT_TRUE(written) << "data at byte " << block << " of the card";
        }
    }
}

namespace {

// A card that moves bytes with pread/pwrite on the card file, records each
// transfer in the fixture and injects the faults it was given.
struct TestCardState {
    std::string path;
    std::uint64_t size = 0;
    CardFaults faults;
    // These count over every device opened from one `UseTestCard`, so fault indices run across
    // reopenings. `log` and `after` point into the fixture, which outlives the devices.
    int reads = 0;
    int writes = 0;
    std::vector<Transfer>* log = nullptr;
    std::function<void(const Transfer&)>* after = nullptr;
};

class TestCard : public RawDevice {
public:
    TestCard(std::shared_ptr<TestCardState> state, bool forWrite)
        : m_state(std::move(state)), m_fd(::open(m_state->path.c_str(), forWrite ? O_RDWR : O_RDONLY)) {}
    ~TestCard() override {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    std::uint32_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* done) override {
        // The index is taken before any fault, so a failing read still uses up its number.
        const int index = m_state->reads++;
        *done = 0;
        if (index == m_state->faults.failRead)
            return m_state->faults.failReadError;
        if (offset >= m_state->size)
            return ERROR_SECTOR_NOT_FOUND;
        // Clamped to the card's end, so a read past the end still returns the bytes up to it.
        std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, m_state->size - offset));
        if (index == m_state->faults.shortRead)
            count /= 2;
        if (::pread(m_fd, buffer, count, static_cast<off_t>(offset)) != static_cast<ssize_t>(count))
            return ERROR_READ_FAULT;
        if (index == m_state->faults.corruptRead)
            static_cast<BYTE*>(buffer)[count / 3] ^= 0x5A;
        *done = count;
        // Only transfers that succeed are logged, with the length asked for rather than the count
        // moved.
        Record({false, offset, length});
        return 0;
    }

    std::uint32_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t length, std::uint32_t* done) override {
        const int index = m_state->writes++;
        *done = 0;
        if (offset >= m_state->size)
            return ERROR_DISK_FULL;
        std::uint32_t count = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, m_state->size - offset));
        if (index == m_state->faults.shortWrite)
            count = std::min(count, m_state->faults.shortWriteBytes);
        const BYTE* bytes = static_cast<const BYTE*>(buffer);
        std::vector<BYTE> kept;
        if (index == m_state->faults.dropWrite) {
            // The card keeps what it held there before.
            kept.assign(bytes, bytes + count);
            const std::uint32_t end = std::min(count, m_state->faults.dropFrom + m_state->faults.dropLength);
            for (std::uint32_t at = m_state->faults.dropFrom; at < end; ++at)
                if (::pread(m_fd, &kept[at], 1, static_cast<off_t>(offset + at)) != 1)
                    return ERROR_WRITE_FAULT;
            bytes = kept.data();
        }
        if (::pwrite(m_fd, bytes, count, static_cast<off_t>(offset)) != static_cast<ssize_t>(count))
            return ERROR_WRITE_FAULT;
        *done = count;
        Record({true, offset, length});
        return 0;
    }

    std::uint64_t SizeBytes() const override { return m_state->size; }

private:
    void Record(const Transfer& transfer) {
        m_state->log->push_back(transfer);
        // An empty `afterTransfer` is skipped.
        if (*m_state->after)
            (*m_state->after)(transfer);
    }

    std::shared_ptr<TestCardState> m_state;
    int m_fd;
};

} // namespace

void CardTest::SetUp() {
    char pattern[] = "/tmp/strovane-engine-XXXXXX";
    // `mkdtemp` replaces the Xs in place, so the buffer must be writable.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_dir = pattern;
    cardPath = m_dir + "/card.img";

    platform::classlib::SetMessageBoxHook([this](const platform::classlib::MessageBoxCall& call) {
        boxes.push_back(call);
        return IDOK;
    });
    dlg = std::make_unique<CVEXODlg>();
    ASSERT_TRUE(dlg->Create(IDD_VEXO_DIALOG));
}

void CardTest::TearDown() {
    // The dialog drops its pointer before the session is destroyed, and the opener goes after the
    // session. The image drive and the hook are removed before the folder holding the card.
    if (dlg)
        dlg->m_pCardSession = nullptr;
    session.reset();
    m_opener.reset();
    DiskNamespace::Current().RemoveImageDrives();
    dlg.reset();
    platform::classlib::SetMessageBoxHook(nullptr);
    afterTransfer = nullptr;
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

void CardTest::InsertCard(DWORD sectors) {
    {
        // Truncates to empty before resizing, so the card is all hole: zeros with no data ranges.
        std::ofstream create(cardPath, std::ios::binary | std::ios::trunc);
    }
    std::filesystem::resize_file(cardPath, std::uint64_t{sectors} * kSector);
    DiskNamespace& disks = DiskNamespace::Current();
    disks.RemoveImageDrives();
    const std::string error = disks.AddImageDrive('E', cardPath);
    ASSERT_EQ(error, "");
    const platform::storage::Volume* volume = disks.FindVolume('E');
    ASSERT_NE(volume, nullptr);
    ASSERT_FALSE(volume->extents.empty());
    cardDisk = volume->extents.front().diskNumber;
    // Disk 0 is kept off, since the "disk 0" case needs the step to refuse it.
    ASSERT_NE(cardDisk, 0);

    dlg->m_cbDrive.SetCurSel(1);  // "E"
    dlg->m_nTotalSectors = sectors;
    dlg->m_nDiskNumber = cardDisk;
    // A session holds the card it opened: a card inserted anew (another
    // disk, whatever number it gets) has a session of its own.
    if (!m_opener)
        m_opener.emplace(test_support::OpenFunction{});
    BeginSession(true);
}

void CardTest::UseTestCard(CardFaults faults) {
    auto state = std::make_shared<TestCardState>();
    state->path = cardPath;
    // Takes the card's size now, so call this after `InsertCard`.
    state->size = std::filesystem::file_size(cardPath);
    state->faults = faults;
    state->log = &transfers;
    state->after = &afterTransfer;
    UseSession(true, test_support::Opener([state](const platform::storage::Disk&, const platform::storage::OpenMode& mode) {
        return std::make_unique<TestCard>(state, mode.write);
    }));
}

void CardTest::UseSession(bool writes, test_support::OpenFunction opener) {
    dlg->m_pCardSession = nullptr;
    session.reset();  // the session before lets go of the card first
    m_opener.reset();
    m_opener.emplace(std::move(opener));
    BeginSession(writes);
}

void CardTest::BeginSession(bool writes) {
    dlg->m_pCardSession = nullptr;
    session.reset();
    // Each step run on its own may write anywhere, since the plan covers [0, 2^64 − 1).
    session = std::make_unique<platform::storage::CardSession>(writes);
    // A step called on its own writes where its own plan says; the session
    // stands in for the run around it, whose plan spans the card.
    session->Plan({{0, ~std::uint64_t{0}}});
    dlg->m_pCardSession = session.get();
}

std::string CardTest::WriteImage(const std::string& name, const std::vector<BYTE>& bytes) {
    const std::string path = ImagePath(name);
    WriteWholeFile(path, bytes);
    return path;
}

std::vector<BYTE> CardTest::CardAt(std::uint64_t sector, std::size_t length) const {
    return ReadFileAt(cardPath, sector * kSector, length);
}

std::vector<Transfer> CardTest::Writes() const {
    std::vector<Transfer> writes;
    std::copy_if(transfers.begin(), transfers.end(), std::back_inserter(writes), [](const Transfer& t) { return t.write; });
    return writes;
}

std::vector<Transfer> CardTest::Reads() const {
    std::vector<Transfer> reads;
    std::copy_if(transfers.begin(), transfers.end(), std::back_inserter(reads), [](const Transfer& t) { return !t.write; });
    return reads;
}

std::vector<std::u16string> CardTest::Boxes() const {
    std::vector<std::u16string> texts;
    for (const auto& box : boxes)
        texts.push_back(box.text + u"|" + box.caption);
    return texts;
}

std::u16string CardTest::ControlText(int id) const {
    CString text;
    dlg->GetDlgItem(id)->GetWindowText(text);
    return text.Str();
}

void CardTest::Open(CFile& file, const std::string& path) {
    // `shareDenyNone` lets the test read the image file while the dialog holds it open.
    ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead | CFile::shareDenyNone)) << path;
}

} // namespace enginetest
