// Runs of sectors to and from the card: disk 0 refused, writes only inside
// the plan a run holds, 64-bit offsets, the short-write box, the read
// diagnostic, and a real round trip through the unbuffered read path.
#include "card_fixture.h"
#include "engine/run_card.h"
#include "support/card_openers.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace enginetest;

using SectorTransfer = CardTest;

TEST_F(SectorTransfer, BuffersAreAlignedForUnbufferedReads) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_WriteBuffer) % 4096, 0u);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(g_VerifyBuffer) % 4096, 0u);
    EXPECT_EQ(sizeof g_WriteBuffer, 8388608u);
    EXPECT_EQ(sizeof g_VerifyBuffer, 8388608u);
}

// Where the system offers transparent huge pages, each buffer starts on a
// 2 MiB boundary and its whole mapping may be backed by them (the kernel's
// "THPeligible" for the range), so a chunk's transfer pins four pages, not
// 2,048.
TEST_F(SectorTransfer, BuffersMayBeBackedByLargePages) {
    std::ifstream mode("/sys/kernel/mm/transparent_hugepage/enabled");
    std::string modes;
    std::getline(mode, modes);
    if (modes.empty() || modes.find("[never]") != std::string::npos)
        GTEST_SKIP() << "this system has no transparent huge pages (" << modes << ")";
    for (const BYTE* buffer : {g_WriteBuffer, g_VerifyBuffer}) {
        const auto start = reinterpret_cast<std::uintptr_t>(buffer);
        EXPECT_EQ(start % (2u << 20), 0u);
        // The mapping in /proc/self/smaps that holds the buffer.
        std::ifstream smaps("/proc/self/smaps");
        std::string line;
        bool inside = false, eligible = false;
        while (std::getline(smaps, line)) {
            unsigned long from = 0, to = 0;
            if (std::sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2 && line.find(' ') > line.find('-'))
                inside = from <= start && start + kTransferBufferSize <= to;
            else if (inside && line.rfind("THPeligible:", 0) == 0)
                eligible = line.find('1') != std::string::npos;
        }
        EXPECT_TRUE(eligible) << "buffer at " << std::hex << start;
    }
}

TEST_F(SectorTransfer, RoundTripOnTheCardFile) {
    InsertCard(40000);
    const std::vector<BYTE> bytes = ImageBytes(kChunk);
    std::memcpy(g_WriteBuffer, bytes.data(), bytes.size());
    std::memset(g_VerifyBuffer, 0, kChunk);

    ASSERT_EQ(dlg->WriteSectors(100, 16384, g_WriteBuffer), 1);
    ASSERT_EQ(dlg->ReadSectors(100, 16384, g_VerifyBuffer), 1);
    EXPECT_EQ(std::memcmp(g_VerifyBuffer, bytes.data(), kChunk), 0);
    EXPECT_EQ(CardAt(100, kChunk), bytes);
    EXPECT_EQ(DataRanges(cardPath), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{100 * kSector / 4096 * 4096, (100 * kSector + kChunk + 4095) / 4096 * 4096}}));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SectorTransfer, DiskZeroIsNeverWritten) {
    InsertCard(1000);
    int opened = 0;
    UseSession(true, test_support::Opener([&opened](const platform::storage::Disk&, const platform::storage::OpenMode&)
                                       -> std::unique_ptr<platform::storage::RawDevice> {
            ++opened;
            return nullptr;
        }));
    dlg->m_nDiskNumber = 0;
    EXPECT_EQ(dlg->WriteSectors(0, 1, g_WriteBuffer), 0);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(boxes.empty());
}

// The card session writes only inside the plan it was handed, whatever
// asks for the write: one that does not lie wholly inside one of its ranges
// is refused before the card is opened; a session without a plan, or no
// session at all, writes nothing.
TEST_F(SectorTransfer, TheCardSessionWritesOnlyInsideItsPlan) {
    InsertCard(60000);
    UseTestCard();
    const struct {
        DWORD sector, count;
        int result;
    } cases[] = {
        {1000, 8, 1}, {1002, 2, 1}, {2000, 16, 1},  // inside a range
        {999, 1, 0},  {1000, 9, 0}, {1008, 1, 0},   // beside or past one
        {1000, 1016, 0},                            // across the gap between two
        {0xFFFFFFFFu, 1002, 0},                     // wrapping round to sector 0
    };
    session->Plan({{1000 * 512, 8 * 512}, {2000 * 512, 16 * 512}});
    for (const auto& c : cases)
        EXPECT_EQ(dlg->WriteSectors(c.sector, c.count, g_WriteBuffer), c.result) << c.sector << "+" << c.count;
    EXPECT_EQ(Writes().size(), 3u);
    EXPECT_TRUE(boxes.empty());
    session->Plan({});
    EXPECT_EQ(dlg->WriteSectors(1000, 1, g_WriteBuffer), 0);
    dlg->m_pCardSession = nullptr;
    EXPECT_EQ(dlg->WriteSectors(1000, 1, g_WriteBuffer), 0);
    EXPECT_EQ(Writes().size(), 3u);
}

TEST_F(SectorTransfer, OffsetsAreSixtyFourBits) {
    InsertCard(8388608 + 64);
    UseTestCard();
    std::memset(g_WriteBuffer, 0x3C, 512);
    ASSERT_EQ(dlg->WriteSectors(8388608, 1, g_WriteBuffer), 1);
    ASSERT_EQ(dlg->ReadSectors(8388608, 1, g_VerifyBuffer), 1);
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[0].offset, 4294967296u);
    EXPECT_EQ(transfers[1].offset, 4294967296u);
    EXPECT_EQ(CardAt(8388608, 512), std::vector<BYTE>(512, 0x3C));
}

TEST_F(SectorTransfer, AStartBelowSectorZeroFailsAtTheDevice) {
    InsertCard(1000);
    UseTestCard();
    // A failed write prints the system's reason as a failed read does: the
    // sectors past the card's end, once for each.
    testing::internal::CaptureStdout();
    EXPECT_EQ(dlg->WriteSectors(0xFFFFFFFFu, 1, g_WriteBuffer), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error = the sectors lie past the card's end,");
    testing::internal::CaptureStdout();
    EXPECT_EQ(dlg->ReadSectors(0xFFFFFFFFu, 1, g_VerifyBuffer), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error = the sectors lie past the card's end,");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(SectorTransfer, ShortWriteIsReportedInWholeSectors) {
    InsertCard(40000);
    CardFaults faults;
    faults.shortWrite = 0;
    faults.shortWriteBytes = 4096;
    UseTestCard(faults);
    EXPECT_EQ(dlg->WriteSectors(0, 16384, g_WriteBuffer), 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Only copy 8 sectors|ERROR"});
    EXPECT_EQ(boxes.front().style, MB_OK);
}

TEST_F(SectorTransfer, FailedReadPrintsTheSystemErrorOnly) {
    InsertCard(1000);
    CardFaults faults;
    faults.failRead = 0;
    faults.failReadError = ERROR_IO_DEVICE;  // what EIO becomes
    UseTestCard(faults);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dlg->ReadSectors(0, 2, g_VerifyBuffer), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error = Input/output error (EIO),");
    EXPECT_TRUE(boxes.empty());
}

// A read that delivers fewer bytes than asked would leave the end of the
// verification buffer holding an earlier read, which could match what was
// written and hide a card that was never read.
TEST_F(SectorTransfer, ShortReadCountsAsFailure) {
    InsertCard(1000);
    CardFaults faults;
    faults.shortRead = 0;
    UseTestCard(faults);
    testing::internal::CaptureStdout();
    EXPECT_EQ(dlg->ReadSectors(0, 16, g_VerifyBuffer), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(boxes.empty());
}
