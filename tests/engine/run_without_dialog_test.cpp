// The fusing run needs no dialog: on a card held in memory, with a face that
// writes down what the run tells it, the image steps place their images
// where the card layout says, tell their ranges, progress and refusals, and
// write nothing of a refused step.
#include "device/file_image.h"
#include "engine/fusing_run.h"
#include "platform/text/wide_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

// The 3,965,190,144-byte card of the layout's worked example.
constexpr std::uint32_t kExampleCardSectors = 7744512;

std::u16string U16(const std::string& text) { return platform::text::FromUtf8(text); }

// Bytes that are never zero and differ from one sector to the next, so that
// a zero on the card is always fill and a misplaced sector shows.
std::vector<std::uint8_t> ImageBytes(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(1 + (i * 7 + i / 512) % 251);
    return bytes;
}

// A card held in memory, sector by sector: what is written reads back. A
// fake one keeps sector S at S mod `keeps`; a failing one no longer reads.
class MemoryCard : public engine::RunCard {
public:
    explicit MemoryCard(std::uint32_t keeps = 0xFFFFFFFFu) : m_keeps(keeps) {}
    bool WritesCard() const override { return true; }
    bool MayWriteArea(std::uint32_t, std::uint64_t) override { return true; }
    void HoldPlan(const engine::RunPlan* plan) override { heldPlan = plan != nullptr; }
    int WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) override {
        for (std::uint32_t sector = 0; sector < write.sectors; ++sector)
            m_sectors[(write.first + sector) % m_keeps].assign(buffer + sector * 512, buffer + (sector + 1) * 512);
        ++writes;
        return 1;
    }
    int ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) override {
        if (unreadable)
            return 0;
        for (std::uint32_t sector = 0; sector < count; ++sector) {
            const auto found = m_sectors.find((write.first + sector) % m_keeps);
            if (found == m_sectors.end())
                std::memset(buffer + sector * 512, 0, 512);
            else
                std::memcpy(buffer + sector * 512, found->second.data(), 512);
        }
        return 1;
    }
    std::vector<std::uint8_t> At(std::uint32_t first, std::uint32_t sectors) {
        std::vector<std::uint8_t> bytes(std::size_t{sectors} * 512);
        ReadArea({engine::CardArea::rootfs, first, sectors, 0, 0}, sectors, bytes.data());
        return bytes;
    }

    int writes = 0;
    bool heldPlan = false;
    bool unreadable = false;

private:
    std::uint32_t m_keeps;
    std::map<std::uint32_t, std::vector<std::uint8_t>> m_sectors;
};

// Writes down, in order, everything the run tells its face.
class WrittenDownFace : public engine::RunObserver {
public:
    engine::Answer Tell(const std::u16string& text, const std::u16string& caption, engine::Buttons) override {
        told.push_back(u"tell " + text + u"|" + caption);
        return engine::Answer::ok;
    }
    engine::RunSettings SettingsAsTyped() override {
        told.push_back(u"settings");
        return settings;
    }
    void ShowRange(engine::ImageStep, const std::u16string& from, const std::u16string& to) override {
        told.push_back(u"range " + from + u" " + to);
    }
    void StepStartsAt(std::uint32_t sector) override { told.push_back(u"start " + U16(std::to_string(sector))); }
    void StepDone() override { told.push_back(u"done"); }
    void ShowProgress(const std::u16string& text) override { told.push_back(u"progress" + text); }
    void ShowImageCount(const std::u16string&, int percent) override {
        told.push_back(u"count " + U16(std::to_string(percent)));
    }
    void Diagnostic(const std::u16string& text) override { told.push_back(u"diagnostic " + text); }
    void RefusedBecause(const std::string& why) override { told.push_back(u"why " + U16(why)); }
    void RunDone() override { told.push_back(u"run done"); }

    engine::RunSettings settings;
    std::vector<std::u16string> told;
};

class RunWithoutDialog : public ::testing::Test {
public:
    void SetUp() override {
        // The worked example's card with the settings at start.
        face.settings = engine::RunSettings{.totalSectors = kExampleCardSectors,
                                            .bootloaderPartSize = 512,
                                            .kernelPartSize = 4,
                                            .rootfsPartSize = 8,
                                            .bootloaderUnit = 1024,
                                            .kernelUnit = 1048576,
                                            .bl1Size = 8192,
                                            .efuseSize = 1024};
        m_dir = ::testing::TempDir() + "run_without_dialog";
        std::filesystem::create_directories(m_dir);
    }
    void Open(CFile& file, const std::vector<std::uint8_t>& bytes) {
        const std::string path = m_dir + "/image";
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(file.Open(U16(path).c_str(), CFile::modeRead | CFile::shareDenyNone));
    }
    engine::FusingRun Run() {
        return engine::FusingRun(engine::RunSettings{}, {&bootloader, &kernel, &rootfs}, card, face);
    }

    CFile bootloaderFile, kernelFile, rootfsFile;
    device::FileImage bootloader{bootloaderFile}, kernel{kernelFile}, rootfs{rootfsFile};
    MemoryCard card;
    WrittenDownFace face;

private:
    std::string m_dir;
};

TEST_F(RunWithoutDialog, TheKernelStepPlacesItsImageAndTellsItsRange) {
    const std::vector<std::uint8_t> image = ImageBytes(2000000);
    Open(kernelFile, image);

    ASSERT_EQ(Run().FuseKernel(), 1);
    EXPECT_EQ(face.told, (std::vector<std::u16string>{u"settings", u"start 7735246", u"range 7735246 7739152", u"done"}));
    std::vector<std::uint8_t> padded = image;
    padded.resize(3907 * 512, 0);
    EXPECT_EQ(card.At(7735246, 3907), padded);
    EXPECT_FALSE(kernelFile.IsOpen());
    EXPECT_FALSE(card.heldPlan) << "the plan is let go with the run";
}

TEST_F(RunWithoutDialog, ARefusedStepTellsWhyAndWritesNothing) {
    face.settings.kernelPartSize = 1;  // 1 MiB: too small for the image
    Open(kernelFile, ImageBytes(2000000));

    EXPECT_EQ(Run().FuseKernel(), 0);
    EXPECT_EQ(face.told, (std::vector<std::u16string>{u"settings", u"start 7741390", u"range 7741390 7745296",
                                                     u"tell Check the partition and file size|ERROR",
                                                     u"why kernel check: the kernel image is 2000000 bytes, more than "
                                                     u"its partition of 2048 sectors (1048576 bytes)"}));
    EXPECT_EQ(card.writes, 0);
}

TEST_F(RunWithoutDialog, TheRootFileSystemGoesInChunksWithItsProgress) {
    face.settings.rootfsStartSector = 2048;
    const std::vector<std::uint8_t> image = ImageBytes(9 * 1048576);
    Open(rootfsFile, image);

    ASSERT_EQ(Run().FuseRootfs(), 1);
    EXPECT_EQ(face.told, (std::vector<std::u16string>{u"settings", u"start 2048", u"progress  50 %", u"progress  100 %"}));
    std::vector<std::uint8_t> padded = image;
    padded.resize(2 * 8388608, 0);
    EXPECT_EQ(card.At(2048, 2 * 16384), padded);
    EXPECT_EQ(card.writes, 2);
}

TEST_F(RunWithoutDialog, BL1CarriesTheSumOfItsBytes) {
    std::vector<std::uint8_t> bl1(8192, 0xFF);
    engine::MakeBl1Checksum(bl1.data(), 8192);  // 8,188 x 255 = 2,087,940 = 0x1FDC04
    EXPECT_EQ(std::vector<std::uint8_t>(bl1.end() - 4, bl1.end()), (std::vector<std::uint8_t>{0x04, 0xDC, 0x1F, 0x00}));
}

// The last pass over what a run wrote, on cards that keep it, on fakes that
// wrap a later write onto an area read back earlier, and on a card that
// stops reading: BL1 and BL2 near the card's end, a kernel below them, then
// root file-system chunks from sector 2048.
TEST(LastPass, FindsTheFirstAreaTheCardNoLongerHolds) {
    constexpr std::uint32_t kCard = 131072;
    const engine::AreaWrite kWrites[] = {
        {engine::CardArea::bl1, kCard - 18, 16, 8192, 0},
        {engine::CardArea::bl2, kCard - 1074, 1056, 300000, 240672},
        {engine::CardArea::kernel, kCard - 9266, 8192, 4194304, 0},
        {engine::CardArea::rootfs, 2048, 16384, 8388608, 0},
        {engine::CardArea::rootfs, 18432, 16384, 8388608, 0},
        {engine::CardArea::rootfs, 34816, 16384, 8388608, 0},
        {engine::CardArea::rootfs, 51200, 16384, 8388608, 0},
    };
    using Kind = engine::LastPass::Loss::Kind;
    struct Case {
        const char* name;
        std::uint32_t keeps;
        std::size_t firstWrite;  // the writes from kWrites[firstWrite] on
        bool unreadable;
        std::optional<engine::LastPass::Loss> loss;
    };
    const Case kCases[] = {
        {"a genuine card", kCard, 0, false, std::nullopt},
        // BL1 at 131,054 is kept at 52,411, which the fourth chunk covers.
        {"wraps at 60 %", 78643, 0, false, engine::LastPass::Loss{engine::CardArea::bl1, kCard - 18, Kind::differs}},
        // BL1 is kept at 9,157, inside the first chunk.
        {"wraps at 93 %", 121897, 0, false, engine::LastPass::Loss{engine::CardArea::bl1, kCard - 18, Kind::differs}},
        // Root file-system chunks alone: the third chunk runs past 40,000
        // onto sector 2,048, the first chunk's first.
        {"chunks wrap onto an earlier chunk", 40000, 3, false,
         engine::LastPass::Loss{engine::CardArea::rootfs, 2048, Kind::differs}},
        {"stops reading", kCard, 0, true, engine::LastPass::Loss{engine::CardArea::bl1, kCard - 18, Kind::unreadable}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        MemoryCard card(c.keeps);
        engine::LastPass pass;
        std::vector<std::uint8_t> bytes = ImageBytes(8388608);
        for (std::size_t i = c.firstWrite; i < std::size(kWrites); ++i) {
            const engine::AreaWrite& write = kWrites[i];
            bytes[0] = static_cast<std::uint8_t>(write.first);  // each area its own bytes
            ASSERT_EQ(card.WriteArea(write, bytes.data()), 1);
            pass.Written(write, bytes.data());
        }
        card.unreadable = c.unreadable;
        std::vector<std::uint8_t> buffer(8388608);
        const std::optional<engine::LastPass::Loss> loss = pass.Check(card, buffer.data());
        ASSERT_EQ(loss.has_value(), c.loss.has_value());
        if (loss) {
            EXPECT_EQ(loss->area, c.loss->area);
            EXPECT_EQ(loss->sector, c.loss->sector);
            EXPECT_EQ(loss->kind, c.loss->kind);
        }
    }
}

} // namespace
