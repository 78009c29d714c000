#include "cli/probe_places.h"

#include <algorithm>

namespace cli {

namespace {

// The first and last sector of `count` sectors from `first`, where all of
// them lie on the card without wrapping.
void AddArea(std::vector<DWORD>& places, DWORD first, ULONGLONG count, DWORD totalSectors) {
    if (count == 0 || ULONGLONG{first} + count > totalSectors)
        return;
    places.push_back(first);
    places.push_back(static_cast<DWORD>(first + count - 1));
}

} // namespace

std::vector<DWORD> ProbePlaces(const engine::CardLayout& layout, std::mt19937_64& random) {
    const DWORD total = layout.totalSectors;
    std::vector<DWORD> places;
    if (total == 0)
        return places;
    places.push_back(0);
    for (ULONGLONG sector = 1; sector < total; sector *= 2)
        places.push_back(static_cast<DWORD>(sector));
    for (DWORD back = std::min(kProbeLastSectors, total); back > 0; --back)
        places.push_back(total - back);
    std::uniform_int_distribution<DWORD> anywhere(0, total - 1);
    for (DWORD i = 0; i < kProbeRandomSectors; ++i)
        places.push_back(anywhere(random));
    // The areas where the run's own checks would let it write them.
    if (layout.Bl1Fits())
        AddArea(places, layout.Bl1Start(), layout.bl1Sectors, total);
    if (layout.Bl2BlockFits(0))
        AddArea(places, layout.Bl2Start(), engine::kBl2BlockSectors, total);
    if (layout.KernelFits(0))
        AddArea(places, layout.KernelStart(), layout.kernelSectors, total);
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

} // namespace cli
