#include "engine/card_layout.h"

#include "engine/card_area.h"

#include "platform/text/wide_format.h"
#include "ui/VEXODlg.h"

#include <algorithm>

namespace engine {

DWORD PartitionSectors(DWORD size, DWORD unitBytes) {
    return (size * unitBytes) / kSectorSize;
}

DWORD SectorCount(DWORD length) {
    return length / kSectorSize + (length % kSectorSize != 0 ? 1 : 0);
}

CString SectorText(DWORD sector) {
    // Eight characters and the terminator: a longer number is cut.
    char16_t text[9];
    platform::text::FormatBounded(text, sizeof text / sizeof text[0], u"%d", static_cast<int>(sector));
    return CString(text);
}

CardLayout CardLayout::Of(const CVEXODlg& dlg) {
    return CardLayout{
        dlg.m_nTotalSectors,
        dlg.m_nEfuseSize / kSectorSize,
        dlg.m_nBl1Size / kSectorSize,
        dlg.m_nSdhcReserve,
        PartitionSectors(dlg.m_nBootloaderPartSize, dlg.m_nBootloaderUnit),
        PartitionSectors(dlg.m_nKernelPartSize, dlg.m_nKernelUnit),
    };
}

bool CardLayout::EndsBeforeEfuse(DWORD start, DWORD count) const {
    // Without wrapping, also on a card smaller than its eFuse area.
    return ULONGLONG{start} + count + efuseSectors <= totalSectors;
}

bool CardLayout::Bl1Fits() const {
    return ULONGLONG{efuseSectors} + bl1Sectors + sdhcReserve <= totalSectors;
}

bool CardLayout::Bl2BlockFits(ULONGLONG imageLength) const {
    const DWORD gap = bootloaderSectors + kBootloaderGapSectors;  // S1 - S2
    return Bl1Fits()
        && gap >= kBl2BlockSectors       // the block ends at or below BL1's first sector
        && Bl1Start() >= gap              // S2 did not fall below sector 0
        && imageLength <= kBl2BlockBytes  // the image is all inside the block
        && EndsBeforeEfuse(Bl2Start(), SectorCount(static_cast<DWORD>(imageLength)));
}

bool CardLayout::KernelFits(ULONGLONG imageLength) const {
    // The partition is below 2^23 sectors (its size in bytes wrapped at 2^32),
    // so an image that fits in it also fits the 32-bit count.
    return Bl1Fits()
        && Bl1Start() >= bootloaderSectors + kBootloaderGapSectors          // S2 did not fall below sector 0
        && Bl2Start() >= kernelSectors                                         // nor did K
        && imageLength <= ULONGLONG{kernelSectors} * kSectorSize               // the kernel stays in its partition
        && EndsBeforeEfuse(KernelStart(), SectorCount(static_cast<DWORD>(imageLength)));
}

bool CardLayout::RootfsFits(DWORD start, ULONGLONG sectors, const std::vector<AreaWrite>& earlier) const {
    const bool overlaps = std::any_of(earlier.begin(), earlier.end(), [&](const AreaWrite& area) {
        return sectors > 0 && area.sectors > 0 && start < ULONGLONG{area.first} + area.sectors &&
               area.first < ULONGLONG{start} + sectors;
    });
    return ULONGLONG{start} + sectors + efuseSectors <= totalSectors && !overlaps;
}

} // namespace engine
