// A run that writes nothing, against a run that writes, on the same card
// image: the plan of a dry run names exactly the sectors the run writes and
// gives the same refusal, and neither the plan nor the check of a fused card
// ever opens the card for writing. The card is a sparse image file behind
// the storage layer's opener, which logs every write.
#include "cli/area_report.h"
#include "engine/card_layout.h"
#include "engine/card_fixture.h"
#include "support/card_openers.h"
#include "support/run_without_writing.h"

#include <fcntl.h>
#include <unistd.h>

using namespace enginetest;
using cli::AreaRecord;
using cli::CardAreas;
using platform::storage::DiskNamespace;

namespace {

struct RunChoices {
    const char* name;
    DWORD cardSectors;
    std::size_t bootloaderBytes, kernelBytes, rootfsBytes;
    DWORD bootloaderPartKb = 512, kernelPartMb = 4, rootfsStart = 4096;
};

// The sector runs of a list of writes, first sector and count, with writes
// that continue the one before (the root file system's chunks) joined.
std::vector<std::pair<std::uint64_t, std::uint64_t>> Joined(const std::vector<Transfer>& writes) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (const Transfer& write : writes) {
        const std::uint64_t first = write.offset / kSector, count = write.length / kSector;
        if (!runs.empty() && runs.back().first + runs.back().second == first)
            runs.back().second += count;
        else
            runs.emplace_back(first, count);
    }
    return runs;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> Runs(const std::vector<AreaRecord>& areas) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (const AreaRecord& area : areas)
        runs.emplace_back(area.first, std::uint64_t{area.last - area.first} + 1);
    return runs;
}

} // namespace

class CardAreasTest : public CardTest {
public:
    // From now on the card is opened by the product's own opener, and every
    // open for writing is counted.
    void CountWriteOpens() {
        opens.clear();
        UseSession(false, test_support::CountingOpener(opens));
    }

    // Images of the choices, written once per test.
    void MakeImages(const RunChoices& c) {
        bootloader = c.bootloaderBytes ? WriteImage("u-boot.bin", ImageBytes(c.bootloaderBytes, 1)) : "";
        kernel = c.kernelBytes ? WriteImage("zImage", ImageBytes(c.kernelBytes, 2)) : "";
        rootfs = c.rootfsBytes ? WriteImage("rootfs.img", ImageBytes(c.rootfsBytes, 3)) : "";
    }

    // A new dialog of the given kind, set up with the choices, then START.
    std::vector<std::u16string> Run(std::unique_ptr<CVEXODlg> dialog, const RunChoices& c) {
        dlg = std::move(dialog);
        EXPECT_TRUE(dlg->Create(IDD_VEXO_DIALOG));
        dlg->m_cbDrive.SetCurSel(1);  // "E"
        dlg->m_strBootloaderPath = U16(bootloader).c_str();
        dlg->m_strKernelPath = U16(kernel).c_str();
        dlg->m_strRootfsPath = U16(rootfs).c_str();
        dlg->m_nBootloaderPartSize = c.bootloaderPartKb;
        dlg->m_nKernelPartSize = c.kernelPartMb;
        dlg->m_nRootfsStartSector = c.rootfsStart;
        dlg->UpdateData(FALSE);
        boxes.clear();
        testing::internal::CaptureStdout();  // "Something wrong!" for an image left out
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
        testing::internal::GetCapturedStdout();
        return Boxes();
    }

    // The run that writes nothing, as the command line starts it on drive E.
    std::vector<AreaRecord> RunWithoutWriting(CardAreas::Mode mode, const RunChoices& c,
                                              std::vector<std::u16string>* shown = nullptr) {
        cli::CommandSettings settings;
        settings.driveItem = 1;  // "E"
        settings.paths = {U16(bootloader), U16(kernel), u"", U16(rootfs)};
        settings.bootloaderPartSize = c.bootloaderPartKb;
        settings.kernelPartSize = c.kernelPartMb;
        settings.rootfsStartSector = c.rootfsStart;
        const test_support::RunWithoutWritingResult run = test_support::RunWithoutWriting(mode, settings);
        runSettings = run.settings;
        if (shown != nullptr)
            *shown = run.boxes;
        return run.areas;
    }

    void FlipByte(std::uint64_t sector, std::uint64_t byteInSector) {
        const int fd = ::open(cardPath.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        BYTE byte = 0;
        const off_t at = static_cast<off_t>(sector * kSector + byteInSector);
        ASSERT_EQ(::pread(fd, &byte, 1, at), 1);
        byte ^= 0x01;
        ASSERT_EQ(::pwrite(fd, &byte, 1, at), 1);
        ::close(fd);
    }

    engine::RunSettings runSettings;  // of the last run without writing
    std::map<bool, int> opens;  // by whether for writing
    std::string bootloader, kernel, rootfs;
};

TEST_F(CardAreasTest, ThePlanNamesTheSectorsTheRunWritesAndGivesItsRefusal) {
    const std::vector<std::u16string> done{u"Fusing image done|NOTICE"};
    const std::vector<std::u16string> refused{u"Check the partition and file size|ERROR"};
    const struct {
        RunChoices choices;
        std::vector<std::u16string> boxes;
    } table[] = {
        {{"the worked example", kExampleCardSectors, 300000, 2000000, 9 * 1048576 + 12345}, done},
        {{"a 1 MB bootloader partition, 6 MB kernel partition", 131072, 540672, 5000000, 1, 1024, 6, 0}, done},
        {{"kernel larger than its partition", kExampleCardSectors, 300000, 5 * 1048576, 0}, refused},
        {{"only the root file system", 131072, 0, 0, 2 * kChunk, 512, 4, 100}, done},
        {{"root file system past the card's end", 131072, 300000, 0, 2 * kChunk, 512, 4, 100000}, refused},
        {{"root file system over the kernel", 131072, 0, 2000000, kChunk, 512, 4, 110000}, refused},
        {{"root file system too large for the card", 131072, 300000, 2000000, 8 * kChunk, 512, 4, 2048}, refused},
        {{"bootloader longer than its block", 131072, 540673, 2000000, kChunk, 512, 4, 2048}, refused},
        {{"bootloader partition size 0", 131072, 300000, 2000000, kChunk, 0, 4, 2048},
         {u"Insert Bootloader partition size|ERROR"}},
    };
    for (const auto& [c, expectedBoxes] : table) {
        SCOPED_TRACE(c.name);
        InsertCard(c.cardSectors);
        MakeImages(c);
        CountWriteOpens();
        std::vector<std::u16string> planBoxes;
        const std::vector<AreaRecord> plan = RunWithoutWriting(CardAreas::Mode::plan, c, &planBoxes);
        EXPECT_EQ(opens[true], 0);
        EXPECT_TRUE(DataRanges(cardPath).empty()) << "the plan wrote to the card";

        UseTestCard();
        transfers.clear();
        EXPECT_EQ(Run(std::make_unique<CVEXODlg>(), c), expectedBoxes);
        EXPECT_EQ(planBoxes, expectedBoxes);
        EXPECT_EQ(Runs(plan), Joined(Writes()));
    }
}

TEST_F(CardAreasTest, ThePlanOfTheWorkedExample) {
    const RunChoices c{"", kExampleCardSectors, 300000, 2000000, 9 * 1048576 + 12345};
    InsertCard(c.cardSectors);
    MakeImages(c);
    CountWriteOpens();
    const std::vector<AreaRecord> plan = RunWithoutWriting(CardAreas::Mode::plan, c);
    // The BL1 checksum: the sum of the image's first 8188 bytes.
    const std::vector<BYTE> image = ImageBytes(300000, 1);
    DWORD sum = 0;
    for (std::size_t i = 0; i < 8188; ++i)
        sum += image[i];
    char checksum[16];
    std::snprintf(checksum, sizeof checksum, "0x%08x", static_cast<unsigned>(sum));
    const std::vector<std::string> lines = cli::PlanLines('E', runSettings, plan);
    const std::vector<std::string> areaLines{lines[2], lines[4], lines[6], lines[8]};
    EXPECT_EQ(areaLines, (std::vector<std::string>{
                             "BL1: sectors 7744494 to 7744509: 8188 bytes of image, checksum " + std::string(checksum) +
                                 " in the last 4 bytes, 0 bytes of zero fill",
                             "BL2: sectors 7743438 to 7744493: 300000 bytes of image, 240672 bytes of zero fill",
                             "kernel: sectors 7735246 to 7739152: 2000000 bytes of image, 384 bytes of zero fill",
                             "rootfs: sectors 4096 to 36863 in 2 chunks of 16384 sectors: 9449529 bytes of image, "
                             "7327687 bytes of zero fill"}));
    EXPECT_EQ(lines.front(), "dry run on drive E: nothing is written");
    EXPECT_EQ(lines.back(), "the run would start and write 37747 sectors in 4 areas");
}

TEST_F(CardAreasTest, TheCheckOfACardFindsTheFirstDifferingSectorOfEachArea) {
    const RunChoices c{"", 131072, 300000, 2000000, 9 * 1048576 + 12345, 512, 4, 2048};
    InsertCard(c.cardSectors);
    MakeImages(c);
    UseTestCard();
    ASSERT_EQ(Run(std::make_unique<CVEXODlg>(), c), std::vector<std::u16string>{u"Fusing image done|NOTICE"});
    CountWriteOpens();

    const std::vector<AreaRecord> fused = RunWithoutWriting(CardAreas::Mode::verify, c);
    ASSERT_EQ(fused.size(), 4u);
    for (const AreaRecord& area : fused)
        EXPECT_TRUE(area.Matches()) << engine::AreaName(area.area);

    // T = 131072: BL1 from 131054, BL2 from 129998, kernel from 121806,
    // rootfs from 2048 in two chunks.
    const struct {
        const char* what;
        std::uint64_t sector, byte;
        std::size_t area;
    } flips[] = {
        {"BL1's checksum", 131069, 511, 0},
        {"BL1's first byte", 131054, 0, 0},
        {"BL2's image", 130100, 7, 1},
        {"BL2's zero fill", 131053, 100, 1},
        {"the kernel's last sector past the image", 125712, 500, 2},
        {"the kernel", 121806 + 2000, 3, 2},
        {"the root file system's second chunk", 2048 + 16384 + 5, 0, 3},
        {"the root file system's zero fill", 2048 + 32767, 511, 3},
    };
    for (const auto& flip : flips) {
        SCOPED_TRACE(flip.what);
        FlipByte(flip.sector, flip.byte);
        const std::vector<AreaRecord> checked = RunWithoutWriting(CardAreas::Mode::verify, c);
        ASSERT_EQ(checked.size(), 4u);
        for (std::size_t i = 0; i < checked.size(); ++i) {
            if (i == flip.area)
                EXPECT_EQ(checked[i].firstDifference, flip.sector);
            else
                EXPECT_TRUE(checked[i].Matches()) << engine::AreaName(checked[i].area);
        }
        FlipByte(flip.sector, flip.byte);
    }
    EXPECT_EQ(opens[true], 0);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Fusing image done|NOTICE"});
}
