// Where the boot images go on the card. Everything but the root file system
// is placed from the card's last sector downward: the eFuse area, the SDHC
// reserve, BL1, the BL2 block and the kernel partition, at the places the
// window's board (window_board.h) gives them with these sizes. All quantities are
// unsigned 32-bit sector numbers and counts and wrap modulo 2^32, so that
// settings files and ranges shown stay the same numbers on every system; the
// checks below are what catch a layout that wrapped or ran into a
// neighbouring area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct AreaWrite;
struct RunSettings;

inline constexpr std::uint32_t kSectorSize = 512;
// The BL2 block always holds this many sectors (0x84000 bytes) of data.
inline constexpr std::uint32_t kBl2BlockSectors = 1056;
inline constexpr std::uint32_t kBl2BlockBytes = kBl2BlockSectors * kSectorSize;
// The BL1 checksum takes the last bytes of the BL1 block.
inline constexpr std::uint32_t kBl1ChecksumBytes = 4;
// Sectors an SDHC card keeps free above BL1 when the SDHC box (or --sdhc)
// is checked.
inline constexpr std::uint32_t kSdhcReserveSectors = 1024;

// A partition size times its unit, in sectors: the product wraps first, then
// the remainder of the division is dropped.
std::uint32_t PartitionSectors(std::uint32_t size, std::uint32_t unitBytes);

// Sectors that hold an image of `length` bytes: a started sector counts whole.
std::uint32_t SectorCount(std::uint32_t length);

// A sector number as the operator sees it: "%d", cut after its 8th character.
std::u16string SectorText(std::uint32_t sector);

struct CardLayout {
    std::uint32_t totalSectors;        // T
    std::uint32_t efuseSectors;        // E
    std::uint32_t bl1Sectors;          // B
    std::uint32_t sdhcReserve;         // R
    std::uint32_t bootloaderSectors;   // P
    std::uint32_t kernelSectors;       // Kp

    // The layout a run's settings give.
    static CardLayout Of(const RunSettings& settings);

    std::uint32_t EfuseStart() const { return totalSectors - efuseSectors; }
    // The board's places, modulo 2^32 as the operator sees them: a place
    // below sector 0 wraps to a huge sector number, which the checks refuse.
    // S1 = T - E - B - R
    std::uint32_t Bl1Start() const { return Place("bl1"); }
    // S2 = S1 - (P + 32)
    std::uint32_t Bl2Start() const { return Place("bl2"); }
    // K = S2 - Kp
    std::uint32_t KernelStart() const { return Place("kernel"); }
    // Sectors from the BL2 block's start to BL1's: the bootloader partition and the 32 above it.
    std::uint32_t Bl2SlotSectors() const { return Bl1Start() - Bl2Start(); }
    // Last sector of the bootloader range shown: P + S2 + B + 31, the last BL1 sector.
    std::uint32_t BootloaderRangeEnd() const { return bootloaderSectors + Bl2Start() + bl1Sectors + 31; }

    // The capacity check: `count` sectors from `start` end at or before the
    // eFuse area. The sum is taken without wrapping, so a start that fell
    // below sector 0 never passes, and neither does anything on a card
    // smaller than its eFuse area.
    bool EndsBeforeEfuse(std::uint32_t start, std::uint32_t count) const;

    // BL1 lies on the card, below the SDHC reserve, without having wrapped.
    bool Bl1Fits() const;
    // The whole 1056-sector BL2 block lies between sector 0 and BL1, and a
    // bootloader image of `imageLength` bytes fits in it and ends before the
    // eFuse area.
    bool Bl2BlockFits(std::uint64_t imageLength) const;
    // A kernel image of `imageLength` bytes fits in its partition, which lies
    // between sector 0 and the BL2 block, and ends before the eFuse area.
    bool KernelFits(std::uint64_t imageLength) const;
    // `sectors` root file-system sectors from `start` end before the eFuse
    // area and stay off every area the run writes before them.
    bool RootfsFits(std::uint32_t start, std::uint64_t sectors, const std::vector<AreaWrite>& earlier) const;

private:
    // The first sector of the window board's piece of that name.
    std::uint32_t Place(const char* piece) const;
};

} // namespace engine
