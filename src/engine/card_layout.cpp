#include "engine/card_layout.h"

#include "engine/board_places.h"
#include "engine/card_area.h"
#include "engine/run_settings.h"
#include "engine/window_board.h"

#include "platform/text/wide_format.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

std::uint32_t PartitionSectors(std::uint32_t size, std::uint32_t unitBytes) {
    return (size * unitBytes) / kSectorSize;
}

std::uint32_t SectorCount(std::uint32_t length) {
    return length / kSectorSize + (length % kSectorSize != 0 ? 1 : 0);
}

std::u16string SectorText(std::uint32_t sector) {
    // Eight characters and the terminator: a longer number is cut.
    char16_t text[9];
    platform::text::FormatBounded(text, sizeof text / sizeof text[0], u"%d", static_cast<int>(sector));
    return text;
}

CardLayout CardLayout::Of(const RunSettings& settings) {
    return CardLayout{
        settings.totalSectors,
        settings.efuseSize / kSectorSize,
        settings.bl1Size / kSectorSize,
        settings.sdhcReserve,
        PartitionSectors(settings.bootloaderPartSize, settings.bootloaderUnit),
        PartitionSectors(settings.kernelPartSize, settings.kernelUnit),
    };
}

std::uint32_t CardLayout::Place(const char* piece) const {
    const Board board = SettingsApplied(WindowBoard(), {{kEfuseSetting, efuseSectors},
                                                        {kSdhcReserveSetting, sdhcReserve},
                                                        {kBl1Setting, bl1Sectors},
                                                        {kBootloaderPartSetting, bootloaderSectors},
                                                        {kKernelPartSetting, kernelSectors}});
    // Counted without wrapping, then taken modulo 2^32 as the layout's
    // numbers are: the same number the sums and differences give in 32 bits.
    const BoardPiece* found = FindPiece(board, piece);
    if (found == nullptr)
        throw std::logic_error(std::string("the window's board has no piece ") + piece);
    const std::size_t index = static_cast<std::size_t>(found - board.pieces.data());
    return static_cast<std::uint32_t>(PieceStarts(board, totalSectors).at(index));
}

bool CardLayout::EndsBeforeEfuse(std::uint32_t start, std::uint32_t count) const {
    // Without wrapping, also on a card smaller than its eFuse area.
    return std::uint64_t{start} + count + efuseSectors <= totalSectors;
}

bool CardLayout::Bl1Fits() const {
    return std::uint64_t{efuseSectors} + bl1Sectors + sdhcReserve <= totalSectors;
}

bool CardLayout::Bl2BlockFits(std::uint64_t imageLength) const {
    const std::uint32_t gap = Bl2SlotSectors();  // S1 - S2
    return Bl1Fits()
        && gap >= kBl2BlockSectors       // the block ends at or below BL1's first sector
        && Bl1Start() >= gap              // S2 did not fall below sector 0
        && imageLength <= kBl2BlockBytes  // the image is all inside the block
        && EndsBeforeEfuse(Bl2Start(), SectorCount(static_cast<std::uint32_t>(imageLength)));
}

bool CardLayout::KernelFits(std::uint64_t imageLength) const {
    // The partition is below 2^23 sectors (its size in bytes wrapped at 2^32),
    // so an image that fits in it also fits the 32-bit count.
    return Bl1Fits()
        && Bl1Start() >= Bl2SlotSectors()                                      // S2 did not fall below sector 0
        && Bl2Start() >= kernelSectors                                         // nor did K
        && imageLength <= std::uint64_t{kernelSectors} * kSectorSize               // the kernel stays in its partition
        && EndsBeforeEfuse(KernelStart(), SectorCount(static_cast<std::uint32_t>(imageLength)));
}

bool CardLayout::RootfsFits(std::uint32_t start, std::uint64_t sectors, const std::vector<AreaWrite>& earlier) const {
    const bool overlaps = std::any_of(earlier.begin(), earlier.end(), [&](const AreaWrite& area) {
        return sectors > 0 && area.sectors > 0 && start < std::uint64_t{area.first} + area.sectors &&
               area.first < std::uint64_t{start} + sectors;
    });
    return std::uint64_t{start} + sectors + efuseSectors <= totalSectors && !overlaps;
}

} // namespace engine
