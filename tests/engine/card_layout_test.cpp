// The card layout's arithmetic: the worked example, the identities of the
// values at start, the SDHC shift, wrap-around, the capacity bound and the
// placement checks that keep the boot areas off each other.
#include "engine/card_layout.h"

#include <gtest/gtest.h>

using namespace engine;

namespace {

// Values at start: bootloader partition 512 KB, kernel 4 MB, SRAM 8 KB,
// eFuse 1 KB, no SDHC reserve.
CardLayout AtStart(std::uint32_t totalSectors) {
    // Fields in declaration order: total sectors, eFuse sectors (1024 / 512 = 2), BL1 sectors
    // (8192 / 512 = 16), SDHC reserve, bootloader partition (512 × 1024 bytes = 1024 sectors) and
    // kernel partition (4 × 1 MiB = 8192 sectors).
    return CardLayout{totalSectors, 1024 / 512, 8192 / 512, 0, PartitionSectors(512, 1024), PartitionSectors(4, 1048576)};
}

} // namespace

TEST(CardLayout, WorkedExample) {
    const CardLayout layout = AtStart(7744512);
    EXPECT_EQ(layout.efuseSectors, 2u);
    EXPECT_EQ(layout.bl1Sectors, 16u);
    EXPECT_EQ(layout.bootloaderSectors, 1024u);
    EXPECT_EQ(layout.kernelSectors, 8192u);

    // Traced from the fields: the eFuse area starts 2 sectors below the end (7744510), BL1 16
    // below that (7744494), BL2 a further 1024 + 32 = 1056 below (7743438), and the range end is
    // BL1's last sector, 7744494 + 16 − 1.
    EXPECT_EQ(layout.EfuseStart(), 7744510u);
    EXPECT_EQ(layout.Bl1Start(), 7744494u);
    EXPECT_EQ(layout.Bl2Start(), 7743438u);
    EXPECT_EQ(layout.BootloaderRangeEnd(), 7744509u);
    EXPECT_EQ(SectorText(layout.Bl2Start()), u"7743438");
    EXPECT_EQ(SectorText(layout.BootloaderRangeEnd()), u"7744509");

    // 300000 bytes round up to 586 sectors, since 585 × 512 = 299520 falls short; BL2 then ends at
    // 7743438 + 586 = 7744024, below the eFuse start.
    const std::uint32_t bootloaderSectors = SectorCount(300000);
    EXPECT_EQ(bootloaderSectors, 586u);
    EXPECT_TRUE(layout.EndsBeforeEfuse(layout.Bl2Start(), bootloaderSectors));  // 7,744,024 <= 7,744,510
    EXPECT_TRUE(layout.Bl2BlockFits(300000));

    // 2000000 / 512 = 3906.25, so 3907 sectors; the kernel starts 8192 sectors below BL2 (7743438
    // − 8192 = 7735246) and ends at 7735246 + 3907 − 1.
    const std::uint32_t kernelSectors = SectorCount(2000000);
    EXPECT_EQ(kernelSectors, 3907u);
    EXPECT_EQ(layout.KernelStart(), 7735246u);
    EXPECT_EQ(SectorText(layout.KernelStart() + kernelSectors - 1), u"7739152");
    EXPECT_TRUE(layout.EndsBeforeEfuse(layout.KernelStart(), kernelSectors));
    EXPECT_TRUE(layout.KernelFits(2000000));
}

TEST(CardLayout, ValuesAtStartOnAnyCard) {
    // The offsets at start are fixed sums: BL1 is 2 + 16 = 18 below the end, BL2 18 + 1056 = 1074,
    // the range end 3, the kernel 1074 + 8192 = 9266; every card here exceeds 9266 sectors, so
    // nothing wraps.
    for (std::uint32_t t : {20000u, 1000000u, 3906250u, 7744512u, 8388608u}) {
        SCOPED_TRACE(t);
        const CardLayout layout = AtStart(t);
        EXPECT_EQ(layout.Bl1Start(), t - 18);
        EXPECT_EQ(layout.Bl2Start(), t - 1074);
        EXPECT_EQ(layout.BootloaderRangeEnd(), t - 3);
        EXPECT_EQ(layout.KernelStart(), t - 9266);
    }
}

TEST(CardLayout, SdhcReserveMovesEveryStartDown) {
    CardLayout layout = AtStart(7744512);
    const CardLayout without = layout;
    // The reserve comes off before BL1, so every place counted from BL1 drops by the same 1024
    // while the eFuse area stays at the card's end.
    layout.sdhcReserve = 1024;
    EXPECT_EQ(layout.Bl1Start(), without.Bl1Start() - 1024);
    EXPECT_EQ(layout.Bl2Start(), without.Bl2Start() - 1024);
    EXPECT_EQ(layout.BootloaderRangeEnd(), without.BootloaderRangeEnd() - 1024);
    EXPECT_EQ(layout.KernelStart(), without.KernelStart() - 1024);
    EXPECT_EQ(layout.EfuseStart(), without.EfuseStart());
}

TEST(CardLayout, LargerBootloaderPartitionLeavesGapBelowBl1) {
    CardLayout layout = AtStart(7744512);
    // With 2048 partition sectors BL2 starts 2048 + 32 = 2080 below BL1, the range still ends at
    // BL1's last sector, and a 1056-sector image leaves room below it.
    layout.bootloaderSectors = PartitionSectors(1, 1048576);  // 1 MB
    EXPECT_EQ(layout.bootloaderSectors, 2048u);
    EXPECT_EQ(layout.Bl2Start(), layout.Bl1Start() - 2080);
    EXPECT_EQ(layout.BootloaderRangeEnd(), layout.Bl1Start() + 16 - 1);
    EXPECT_TRUE(layout.Bl2BlockFits(540672));
}

TEST(CardLayout, PartitionSizeTimesUnitWraps) {
    struct Case {
        std::uint32_t size, unit, sectors;
    };
    // The product size × unit is kept to 32 bits before dividing by 512: 4096 × 1 MiB is exactly
    // 2^32 and gives 0, while 4194303 × 1024 = 4294966272 gives 8388606.
    const Case cases[] = {
        {512, 1024, 1024},        {4, 1048576, 8192},   {1, 1024, 2},
        {4096, 1048576, 0},       // 4 GiB wraps to 0
        {4097, 1048576, 2048},    // 4 GiB + 1 MiB wraps to 1 MiB
        {0, 1048576, 0},          {5, 0, 0},            // no valid unit
        {4194303, 1024, 8388606}, {4194304, 1024, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PartitionSectors(c.size, c.unit), c.sectors) << c.size << " x " << c.unit;
}

TEST(CardLayout, SectorCountOfAnImage) {
    // Lengths round up to whole sectors; the largest 32-bit length gives 8388608, not the 0 that a
    // 32-bit (length + 511) / 512 would wrap to.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {1, 1}, {511, 1}, {512, 1}, {513, 2}, {1024, 2}, {1025, 3},
        {300000, 586}, {540672, 1056}, {2000000, 3907}, {8388608, 16384}, {4294967295u, 8388608},
    };
    for (const auto& [length, sectors] : cases)
        EXPECT_EQ(SectorCount(length), sectors) << length;
}

TEST(CardLayout, CapacityBoundIsTheFirstEfuseSector) {
    const CardLayout layout = AtStart(7744512);
    const std::uint32_t efuse = layout.EfuseStart();
    EXPECT_TRUE(layout.EndsBeforeEfuse(efuse - 586, 586));   // ends exactly at T - E
    EXPECT_FALSE(layout.EndsBeforeEfuse(efuse - 585, 586));  // one sector more
    // 0xFFFFFF00 + 586 wraps to 330 in 32 bits, which would pass the bound, so the end must be
    // counted without that wrap; 0xFFFFFFFF + 2 is the same case.
    EXPECT_FALSE(layout.EndsBeforeEfuse(0xFFFFFF00u, 586));  // a start below sector 0, wrapping past 2^32
    EXPECT_FALSE(layout.EndsBeforeEfuse(0xFFFFFFFFu, 2));
    // An empty area at sector 0 ends at 0 and counts as fitting.
    EXPECT_TRUE(layout.EndsBeforeEfuse(0, 0));
}

TEST(CardLayout, SectorTextIsSignedAndCutAfterEightCharacters) {
    // Sectors print as signed 32-bit values: 0 − 1074 shows as -1074, and 0x80000000 is
    // -2147483648 cut to its first eight characters.
    const std::pair<std::uint32_t, std::u16string> cases[] = {
        {0, u"0"},           {7743438, u"7743438"}, {99999999, u"99999999"}, {123456789, u"12345678"},
        {0xFFFFFFFFu, u"-1"}, {0u - 1074u, u"-1074"}, {0x80000000u, u"-2147483"},
    };
    for (const auto& [sector, text] : cases)
        EXPECT_EQ(SectorText(sector), text.c_str()) << sector;
}

TEST(CardLayout, Bl2BlockMustStayBelowBl1AndHoldTheImage) {
    struct Case {
        const char* what;
        std::uint32_t totalSectors;
        std::uint32_t bootloaderSectors;
        std::uint64_t imageLength;
        bool fits;
    };
    // At 1074 sectors BL2 starts exactly at sector 0; at 1000 or 10 sectors, or with a partition
    // larger than the card, the starts wrap and the block is refused. The 4 GiB + 100-byte image
    // is refused though its low 32 bits are only 100, and partitions of 1023 or 2 sectors refuse
    // even 1000 bytes.
    const Case cases[] = {
        {"values at start", 7744512, 1024, 300000, true},
        {"image fills the block", 7744512, 1024, 540672, true},
        {"image one byte longer than the block", 7744512, 1024, 540673, false},
        {"image longer than the transfer buffer", 7744512, 1024, 9u << 20, false},
        {"image of 4 GiB + 100 bytes", 7744512, 1024, (1ull << 32) + 100, false},
        {"partition one sector short of the block", 7744512, 1023, 1000, false},
        {"partition of 1 KB", 7744512, 2, 1000, false},
        {"partition of 1 MB", 7744512, 2048, 1000, true},
        {"card too small for BL1", 10, 1024, 1000, false},
        {"card too small for the block", 1000, 1024, 1000, false},
        {"card just large enough", 1074, 1024, 540672, true},
        {"partition larger than the card", 7744512, 8388607, 1000, false},
    };
    for (const Case& c : cases) {
        CardLayout layout = AtStart(c.totalSectors);
        layout.bootloaderSectors = c.bootloaderSectors;
        EXPECT_EQ(layout.Bl2BlockFits(c.imageLength), c.fits) << c.what;
    }
}

TEST(CardLayout, KernelMustStayInsideItsPartition) {
    struct Case {
        const char* what;
        std::uint32_t totalSectors;
        std::uint32_t kernelSectors;
        std::uint64_t imageLength;
        bool fits;
    };
    // The kernel starts 9266 sectors below the end, so 9266 is the smallest card holding it from
    // sector 0 and 9265 wraps; an empty partition refuses even one byte.
    const Case cases[] = {
        {"worked example", 7744512, 8192, 2000000, true},
        {"kernel fills the partition", 7744512, 8192, 8192 * 512, true},
        {"one byte more than the partition", 7744512, 8192, 8192 * 512 + 1, false},
        {"kernel of 4 GiB + 100 bytes", 7744512, 8192, (1ull << 32) + 100, false},
        {"card too small for the partition", 9265, 8192, 1000, false},
        {"card just large enough", 9266, 8192, 8192 * 512, true},
        {"empty partition", 7744512, 0, 1, false},
    };
    for (const Case& c : cases) {
        CardLayout layout = AtStart(c.totalSectors);
        layout.kernelSectors = c.kernelSectors;
        EXPECT_EQ(layout.KernelFits(c.imageLength), c.fits) << c.what;
    }
}

namespace engine {
namespace {

// The places come from the window's board file: for every SRAM, eFuse, SDHC
// and partition-size choice, on cards large and too small (where a place
// wraps below sector 0), they are the layout's 32-bit sums and differences.
TEST(CardLayout, TheWindowBoardPlacesEveryChoiceAsTheLayoutCountsIt) {
    // 4 × 2 × 5 × 2 × 4 × 3 = 960 layouts; the 3000- and 10-sector cards and the 4194303-sector
    // partition make starts wrap, and the expected values wrap the same way in unsigned
    // arithmetic.
    for (const std::uint32_t t : {7744512u, 8388608u, 3000u, 10u})
        for (const std::uint32_t e : {2u, 4u})
            for (const std::uint32_t b : {8u, 16u, 32u, 64u, 128u})
                for (const std::uint32_t r : {0u, 1024u})
                    for (const std::uint32_t p : {0u, 1024u, 2048u, 4194303u})
                        for (const std::uint32_t kp : {0u, 8192u, 65536u}) {
                            const CardLayout layout{t, e, b, r, p, kp};
                            const std::uint32_t s1 = t - e - b - r, s2 = s1 - (p + 32);
                            ASSERT_EQ(layout.Bl1Start(), s1) << t << " " << e << " " << b << " " << r;
                            ASSERT_EQ(layout.Bl2Start(), s2) << t << " " << p;
                            ASSERT_EQ(layout.KernelStart(), s2 - kp) << t << " " << kp;
                        }
}

} // namespace
} // namespace engine
