// A run's plan as a pure function of the settings, the card and the images'
// lengths: the worked example, every refusal of every step in the order the
// step gives it, and the image lengths where sector, block and chunk counts
// turn over. Each plan is written out one line per area or refusal. Then
// the plan against the run: the writes a real run makes are the plan's
// areas, one for one and in order, and a plan that refuses writes nothing.
#include "card_fixture.h"
#include "engine/run_plan.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace engine;

namespace {

// Bytes in a MiB. 8 * kMiB is one rootfs chunk of 16384 sectors, which is why 8 MiB lengths sit
// where chunk counts turn over.
constexpr ULONGLONG kMiB = 1048576;

// One row of the plan table. The fields after expected have defaults, so a row gives only as many
// of them as it needs, in declaration order. For example, "BL1 cannot be written" ends with 8192,
// 131060, 1, which marks sector 131060 as busy.
struct PlanCase {
    const char* name;
    DWORD cardSectors;
    // "No value" means no image is given, while 0 means an empty image. The two differ: an empty
    // bootloader or kernel is refused with "Can not read file", and an empty rootfs plans nothing.
    std::optional<ULONGLONG> bootloader, kernel, rootfs;  // image lengths; none: no image
    std::vector<std::string> expected;
    DWORD rootfsStart = 2048;
    DWORD bootloaderKb = 512, kernelMb = 4, rootfsMb = 8;
    // 8192 bytes gives BL1 16 sectors. A row that sets it to 0 is planned as though no SRAM size
    // were chosen.
    DWORD bl1Bytes = 8192;
    // Sectors whose target cannot be written (a mounted partition, say).
    DWORD busyFirst = 0, busyCount = 0;
};

// Copies each UTF-16 code unit into a char by value. That is enough for the ASCII messages
// compared in these tests.
std::string Text(const char16_t* text) { return std::string(text, text + std::char_traits<char16_t>::length(text)); }

// Renders a plan as the table's text. For each step it gives a range line (rootfs excepted), one
// "name first+sectors image N fill M" line per area, then the refusal if there is one. kSteps is
// indexed by the step's enum value.
std::vector<std::string> Lines(const RunPlan& plan) {
    static const char* const kSteps[] = {"bootloader", "kernel", "rootfs"};
    std::vector<std::string> lines;
    for (const StepPlan& step : plan.steps) {
        // Rootfs steps print no range line, so rows that plan a root file system show its areas
        // only.
        if (step.step != ImageStep::rootfs)
            lines.push_back(std::string(kSteps[static_cast<int>(step.step)]) + " range " +
                            std::to_string(step.rangeFrom) + "-" + std::to_string(step.rangeTo));
        // The fill is the zero padding that rounds an image up to the area. For example, a
        // 300000-byte bootloader in the 1056-sector BL2 block gets 540672 - 300000 = 240672.
        for (const AreaWrite& area : step.areas)
            lines.push_back(std::string(AreaName(area.area)) + " " + std::to_string(area.first) + "+" +
                            std::to_string(area.sectors) + " image " + std::to_string(area.imageBytes) + " fill " +
                            std::to_string(area.fillBytes));
        // A refusal comes after any areas of its step; the suffix follows the refusal's rangeShown
        // flag.
        if (step.refusal)
            lines.push_back(std::string("refused: ") + Text(step.refusal->message) +
                            (step.refusal->rangeShown ? " (range shown)" : ""));
    }
    return lines;
}

// Builds the planner's inputs from one table row and plans it. The card layout takes the card's
// size, a 2-sector eFuse area, BL1 of bl1Bytes / 512 sectors, an SDHC reserve of 0, and the
// bootloader and kernel partitions in sectors. For example, 512 KB gives 1024 sectors, 511 KB
// gives the 1022 quoted in a refusal, and 4 MB gives 8192.
RunPlan PlanOf(const PlanCase& c) {
    PlanInputs inputs{CardLayout{c.cardSectors, 2, c.bl1Bytes / 512, 0, PartitionSectors(c.bootloaderKb, 1024),
                                 PartitionSectors(c.kernelMb, 1048576)},
                      c.bl1Bytes,
                      {c.bootloaderKb, c.kernelMb, c.rootfsMb},
                      c.rootfsStart,
                      {}};
    // Only images with a length are passed, always in the order bootloader, kernel, rootfs.
    const std::pair<ImageStep, std::optional<ULONGLONG>> images[] = {
        {ImageStep::bootloader, c.bootloader}, {ImageStep::kernel, c.kernel}, {ImageStep::rootfs, c.rootfs}};
    for (const auto& [step, length] : images)
        if (length)
            inputs.images.push_back({step, *length, {}});
    // A span is writable unless it overlaps the busy sectors; with busyCount 0 every span is
    // writable. For example, a 3 MiB rootfs at 2048 takes a whole chunk, 2048..18431, which meets
    // busy sector 10000 and so is refused.
    return MakeRunPlan(inputs, [&](DWORD first, ULONGLONG sectors) {
        return c.busyCount == 0 || first + sectors <= c.busyFirst || c.busyFirst + c.busyCount <= first;
    });
}

// Refusal lines exactly as Lines prints them.
const std::string kCapacity = "refused: Check the partition and file size";
const std::string kCannotWrite = "refused: Can not write image file";
const std::string kCannotRead = "refused: Can not read file";

// T = 131072: BL1 at 131054, BL2 at 129998, kernel at 121806 (values at start).
const PlanCase kCases[] = {
    {"worked example", 7744512, 300000, 2000000, kMiB, {
        "bootloader range 7743438-7744509",
        "BL1 7744494+16 image 8188 fill 0",
        "BL2 7743438+1056 image 300000 fill 240672",
        "kernel range 7735246-7739152",
        "kernel 7735246+3907 image 2000000 fill 384",
        "rootfs 2048+16384 image 1048576 fill 7340032"}},
    {"no image at all", 131072, {}, {}, {}, {}},

    // The bootloader step's refusals, in its order.
    {"bootloader partition size 0", 131072, 300000, 2000000, {},
     {"bootloader range 131022-131069", "refused: Insert Bootloader partition size"}, 2048, 0},
    {"kernel partition size 0 stops the bootloader", 131072, 300000, {}, {},
     {"bootloader range 129998-131069", "refused: Insert Kernel partition size"}, 2048, 512, 0},
    {"rootfs partition size 0 stops the bootloader", 131072, 300000, {}, {},
     {"bootloader range 129998-131069", "refused: Insert Rootfs partition size"}, 2048, 512, 4, 0},
    {"empty bootloader", 131072, 0, {}, {}, {"bootloader range 129998-131069", kCannotRead}},
    {"no valid SRAM size", 131072, 300000, {}, {},
     {"bootloader range 130014-131069", kCannotRead}, 2048, 512, 4, 8, 0},
    {"bootloader partition below the BL2 block", 131072, 3000, {}, {},
     {"bootloader range 130000-131069", kCapacity + " (range shown)"}, 2048, 511},
    {"bootloader longer than the BL2 block", 131072, 540673, {}, {},
     {"bootloader range 129998-131069", kCapacity + " (range shown)"}},
    {"card too small for BL1", 10, 3000, {}, {}, {"bootloader range 4294966232-7", kCapacity + " (range shown)"}},
    {"BL1 cannot be written", 131072, 3000, {}, {},
     {"bootloader range 129998-131069", kCannotWrite}, 2048, 512, 4, 8, 8192, 131060, 1},
    {"BL2 cannot be written", 131072, 3000, {}, {},
     {"bootloader range 129998-131069", kCannotWrite + " (range shown)"}, 2048, 512, 4, 8, 8192, 130000, 1},

    // The kernel step's.
    {"kernel partition size 0", 131072, {}, 2000000, {},
     {"kernel range 129998-133904", "refused: Insert Kernel partition size"}, 2048, 512, 0},
    {"empty kernel", 131072, {}, 0, {}, {"kernel range 121806-121805", kCannotRead}},
    {"kernel one byte longer than its partition", 131072, {}, 4 * kMiB + 1, {},
     {"kernel range 121806-129998", kCapacity + " (range shown)"}},
    {"kernel longer than a transfer buffer, in chunks", 131072, {}, 8 * kMiB + 1, {},
     {"kernel range 97230-113614", "kernel 97230+16384 image 8388608 fill 0", "kernel 113614+1 image 1 fill 511"},
     2048, 512, 16},
    {"kernel on a card too small for it", 8192, {}, 2000000, {},
     {"kernel range 4294966222-2832", kCapacity + " (range shown)"}},
    {"kernel cannot be written", 131072, {}, 2000000, {},
     {"kernel range 121806-125712", kCannotWrite + " (range shown)"}, 2048, 512, 4, 8, 8192, 125712, 1},

    // The root file system's.
    {"rootfs of 2 GiB", 7744512, {}, {}, 2048 * kMiB, {kCapacity}},
    {"rootfs one sector into the eFuse area", 131072, {}, {}, 8 * kMiB, {kCapacity}, 131070 - 16384 + 1},
    {"rootfs ending at the eFuse area", 131072, {}, {}, 8 * kMiB,
     {"rootfs 114686+16384 image 8388608 fill 0"}, 131070 - 16384},
    {"rootfs too large for the card, after the bootloader and kernel", 131072, 300000, 2000000, 200 * kMiB,
     {"bootloader range 129998-131069", "BL1 131054+16 image 8188 fill 0", "BL2 129998+1056 image 300000 fill 240672",
      "kernel range 121806-125712", "kernel 121806+3907 image 2000000 fill 384", kCapacity}},
    {"rootfs over the kernel", 131072, {}, 2000000, 1,
     {"kernel range 121806-125712", "kernel 121806+3907 image 2000000 fill 384", kCapacity}, 110000},
    {"rootfs over BL2's zero fill", 131072, 3000, {}, 1,
     {"bootloader range 129998-131069", "BL1 131054+16 image 3000 fill 5188", "BL2 129998+1056 image 3000 fill 537672",
      kCapacity}, 130000 - 16384},
    {"rootfs where the kernel partition lies unwritten", 131072, {}, 100000, 1,
     {"kernel range 97230-97425", "kernel 97230+196 image 100000 fill 352", "rootfs 97426+16384 image 1 fill 8388607"},
     97426, 512, 16},
    {"rootfs over a partition in use", 131072, {}, {}, 3 * kMiB, {kCannotWrite}, 2048, 512, 4, 8, 8192, 10000, 1},
    {"rootfs partition size 0 does not stop the rootfs", 131072, {}, {}, 1, {"rootfs 2048+16384 image 1 fill 8388607"},
     2048, 512, 4, 0},

    // Lengths where sector, block and chunk counts turn over.
    {"one-byte images", 131072, 1, 1, 1,
     {"bootloader range 129998-131069", "BL1 131054+16 image 1 fill 8187", "BL2 129998+1056 image 1 fill 540671",
      "kernel range 121806-121806", "kernel 121806+1 image 1 fill 511", "rootfs 2048+16384 image 1 fill 8388607"}},
    {"images of exact sizes", 131072, 540672, 512, 8 * kMiB,
     {"bootloader range 129998-131069", "BL1 131054+16 image 8188 fill 0", "BL2 129998+1056 image 540672 fill 0",
      "kernel range 121806-121806", "kernel 121806+1 image 512 fill 0", "rootfs 2048+16384 image 8388608 fill 0"}},
    {"one byte past a sector and a chunk", 131072, 8188, 513, 8 * kMiB + 1,
     {"bootloader range 129998-131069", "BL1 131054+16 image 8188 fill 0", "BL2 129998+1056 image 8188 fill 532484",
      "kernel range 121806-121807", "kernel 121806+2 image 513 fill 511", "rootfs 2048+16384 image 8388608 fill 0",
      "rootfs 18432+16384 image 1 fill 8388607"}},
    {"a kernel of a whole transfer buffer", 131072, {}, 8 * kMiB, {},
     {"kernel range 97230-113613", "kernel 97230+16384 image 8388608 fill 0"}, 2048, 512, 16},
    {"an empty rootfs plans nothing and is not refused", 131072, {}, {}, 0, {}},
};

// Lets gtest name a failing row by its name instead of dumping its bytes.
void PrintTo(const PlanCase& c, std::ostream* out) { *out << c.name; }

class RunPlanTable : public ::testing::TestWithParam<PlanCase> {};

// The card session's test of a write against the plan's ranges.
bool Covers(const RunPlan& plan, std::uint32_t first, std::uint32_t count) {
    // The sectors are widened to 64-bit bytes before multiplying. This keeps a start such as
    // 0xFFFFFFFF from wrapping to a low offset.
    return platform::storage::InsideOneOf(plan.Ranges(), std::uint64_t{first} * 512, std::uint64_t{count} * 512);
}

// Each row checks the rendered plan line for line.
TEST_P(RunPlanTable, AreasAndRefusals) {
    const PlanCase& c = GetParam();
    const RunPlan plan = PlanOf(c);
    EXPECT_EQ(Lines(plan), c.expected);
    // A plan that refuses holds its refusal last; one that runs covers
    // each of its areas.
    const bool refused = !c.expected.empty() && c.expected.back().rfind("refused", 0) == 0;
    EXPECT_EQ(plan.Refused() != nullptr, refused);
    // Every planned area must lie inside one of the ranges the plan offers for checking writes.
    for (const StepPlan& step : plan.steps)
        for (const AreaWrite& area : step.areas)
            EXPECT_TRUE(Covers(plan, area.first, area.sectors));
}

// Test names may hold only letters, digits and underscores, so every other character becomes '_'.
// The cast to unsigned char keeps isalnum defined for non-ASCII bytes.
INSTANTIATE_TEST_SUITE_P(Cases, RunPlanTable, ::testing::ValuesIn(kCases), [](const auto& param) {
    std::string name = param.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

// Every refusal says which check refused and what it compared, for the
// command line to print beside the dialog's message.
TEST(RunPlan, EveryRefusalSaysWhichCheckRefusedAndWhy) {
    // Expected starts of each refusal's explanation, keyed by the row's name. Only the prefix is
    // compared, so the text may go on past it.
    const std::pair<std::string, std::string> kWhy[] = {
        {"bootloader partition below the BL2 block",
         "BL2 check: the bootloader partition (1022 sectors) and the 32 sectors below BL1 are smaller than the "
         "1056-sector BL2 block"},
        {"bootloader longer than the BL2 block",
         "BL2 check: the bootloader image is 540673 bytes, more than the BL2 block's 540672"},
        {"card too small for BL1",
         "BL1 check: the card's 10 sectors do not hold the eFuse area (2 sectors), BL1 (16) and the SDHC reserve (0)"},
        {"kernel one byte longer than its partition",
         "kernel check: the kernel image is 4194305 bytes, more than its partition of 8192 sectors (4194304 bytes)"},
        {"rootfs of 2 GiB",
         "rootfs check: the root file-system image is 2147483648 bytes; at most 2147483647 can be fused"},
        {"rootfs one sector into the eFuse area",
         "rootfs check: sectors 114687 to 131070 run into the eFuse area, which begins at sector 131070"},
        {"rootfs over the kernel", "rootfs check: sectors 110000 to 126383 overlap kernel at sectors 121806 to 125712"},
        {"rootfs over a partition in use", "card check: sectors 2048 to 18431 lie on a disk or in a part of the card"},
        {"no valid SRAM size", "bootloader check: no SRAM size is chosen, so BL1 has no size"},
    };
    // Every refusing row in kCases must explain itself, not only the rows listed in kWhy.
    for (const PlanCase& c : kCases) {
        const RunPlan plan = PlanOf(c);
        const StepPlan* refused = plan.Refused();
        if (refused == nullptr)
            continue;
        EXPECT_FALSE(refused->refusal->why.empty()) << c.name;
        for (const auto& [name, why] : kWhy) {
            if (name == c.name) {
                // For example, the eFuse row starts at 131070 - 16384 + 1 = 114687. Its chunk ends
                // at sector 131070, where the eFuse area of a 131072-sector card begins.
                EXPECT_EQ(refused->refusal->why.substr(0, why.size()), why) << c.name;
            }
        }
    }
}

// A 9 MiB rootfs at 2048 plans two whole chunks, 2048..18431 and 18432..34815, beside the
// bootloader and kernel areas.
TEST(RunPlan, ItsRangesCoverOnlyWhatLiesWhollyInsideOneArea) {
    const PlanCase c{"", 131072, 300000, 2000000, 9 * kMiB, {}};
    const RunPlan plan = PlanOf(c);
    EXPECT_TRUE(Covers(plan, 2048, 16384));
    EXPECT_TRUE(Covers(plan, 2048 + 16384, 16384));
    EXPECT_FALSE(Covers(plan, 2047, 1));           // just before the root file system
    // 2048 + 32768 = 34816 is the first sector past the second chunk.
    EXPECT_FALSE(Covers(plan, 2048 + 32768, 1));   // just after it
    EXPECT_FALSE(Covers(plan, 131070, 1));         // the eFuse area
    // The 2000000-byte kernel takes 3907 sectors from 121806, so sector 125713 is past its area
    // even though it is inside the 8192-sector kernel partition.
    EXPECT_FALSE(Covers(plan, 125713, 1));         // the kernel partition past the image
    // In 32 bits this span would wrap to sector 0; in bytes it lies beyond every range.
    EXPECT_FALSE(Covers(plan, 0xFFFFFFFFu, 2));    // no wrap into sector 0
    // The BL2 block is 1056 sectors from 129998.
    EXPECT_TRUE(Covers(plan, 129998, 1056));
}

} // namespace

namespace {

// One START run's settings. A null refusal means the run is expected to finish with "Fusing image
// done".
struct Mix {
    const char* name;
    DWORD cardSectors;
    std::size_t bootloader, kernel, rootfs;  // image lengths; 0: no such image
    DWORD rootfsStart;
    int sramItem = 1;                        // BL1 size: 4K, 8K, 16K, 32K, 64K
    const char16_t* refusal = nullptr;
};

// Fields in order: card size, image lengths, rootfs start, SRAM item (default 1), and the expected
// refusal.
const Mix kMixes[] = {
    {"worked example", 131072, 300000, 2000000, 1048576, 2048},
    {"bootloader only, 64K BL1", 131072, 300000, 0, 0, 2048, 4},
    {"kernel only", 131072, 0, 100000, 0, 2048},
    {"rootfs of two chunks, the last one short", 131072, 0, 0, 9 * 1048576 + 1, 2048},
    {"rootfs too large for the card", 131072, 300000, 2000000, 64 * 1048576, 2048, 1,
     u"Check the partition and file size"},
    {"rootfs over the kernel", 131072, 300000, 2000000, 1, 110000, 1, u"Check the partition and file size"},
    {"kernel larger than its partition", 131072, 300000, 5 * 1048576, 1048576, 2048, 1,
     u"Check the partition and file size"},
    {"bootloader larger than its block", 131072, 540673, 2000000, 1048576, 2048, 1,
     u"Check the partition and file size"},
};

// Names a failing mix by its name in gtest's output.
void PrintTo(const Mix& mix, std::ostream* out) { *out << mix.name; }

class PlanAgainstRun : public enginetest::CardTest, public ::testing::WithParamInterface<Mix> {};

TEST_P(PlanAgainstRun, TheRunWritesThePlansAreasAndARefusedPlanWritesNothing) {
    using namespace enginetest;
    const Mix& mix = GetParam();
    InsertCard(mix.cardSectors);
    UseTestCard();
    // A different seed for each image, so bytes written to the wrong area would not match.
    auto image = [&](const char* name, std::size_t length, std::uint32_t seed) {
        return length == 0 ? std::u16string() : U16(WriteImage(name, ImageBytes(length, seed)));
    };
    dlg->m_strBootloaderPath = image("u-boot.bin", mix.bootloader, 1).c_str();
    dlg->m_strKernelPath = image("zImage", mix.kernel, 2).c_str();
    dlg->m_strRootfsPath = image("rootfs.img", mix.rootfs, 3).c_str();
    // SetCurSel sends no selection-change notification, so the handler is called directly for the
    // BL1 size to follow the item.
    dlg->m_cbSramSize.SetCurSel(mix.sramItem);
    dlg->OnCbnSelchangeSramSize();
    dlg->m_nRootfsStartSector = mix.rootfsStart;
    // Pushes the members into the controls, because START takes values such as the rootfs start
    // sector from what is typed.
    dlg->UpdateData(FALSE);

    // The plan of these settings and images, made as START makes it.
    for (auto [file, path] : {std::pair{&dlg->m_fileBootloader, &dlg->m_strBootloaderPath},
                              std::pair{&dlg->m_fileKernel, &dlg->m_strKernelPath},
                              std::pair{&dlg->m_fileRootfs, &dlg->m_strRootfsPath}})
        if (!path->IsEmpty())
            file->Open(*path, CFile::modeRead | CFile::shareDenyNone);
    // PlanRun plans from the opened files. They are then closed, so START opens them itself as in
    // a real run.
    const RunPlan plan = dlg->PlanRun();
    for (CFile* file : {&dlg->m_fileBootloader, &dlg->m_fileKernel, &dlg->m_fileRootfs})
        file->Abort();

    // A snapshot of the whole card, taken to prove a refused run changed nothing.
    const std::vector<BYTE> cardBefore = CardAt(0, std::size_t{mix.cardSectors} * kSector);
    // Keeps the run's console output out of the test log.
    testing::internal::CaptureStdout();
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), 0);
    testing::internal::GetCapturedStdout();

    // Both lists hold byte offset and length, so the runs are compared one for one and in order.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> planned, written;
    // When the run goes through, the expected writes are the plan's areas in step order.
    if (mix.refusal == nullptr) {
        ASSERT_EQ(plan.Refused(), nullptr);
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Fusing image done|NOTICE"});
        for (const StepPlan& step : plan.steps)
            for (const AreaWrite& area : step.areas)
                planned.emplace_back(area.first * kSector, std::uint64_t{area.sectors} * kSector);
    } else {
        // For a refused run nothing is added to planned, so the comparison below demands that no
        // write happened at all.
        ASSERT_NE(plan.Refused(), nullptr);
        // Compared as text because message is a pointer; comparing pointers would compare
        // addresses.
        EXPECT_EQ(Text(plan.Refused()->refusal->message), Text(mix.refusal));
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{std::u16string(mix.refusal) + u"|ERROR"});
        EXPECT_EQ(CardAt(0, std::size_t{mix.cardSectors} * kSector), cardBefore) << "a refused run changed the card";
    }
    // Writes are collected in both branches, so a refused run that wrote anything fails the
    // comparison.
    for (const Transfer& write : Writes())
        written.emplace_back(write.offset, write.length);
    EXPECT_EQ(written, planned);
}

// The same name cleaning as the table suite.
INSTANTIATE_TEST_SUITE_P(Mixes, PlanAgainstRun, ::testing::ValuesIn(kMixes), [](const auto& param) {
    std::string name = param.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
});

} // namespace
