/*
 * Computes the sectors the probe touches. ProbeBandSectors sizes the band B. ProbePlaces gathers
 * single marker sectors from fixed patterns, random draws and the run's areas, then drops those
 * inside the band, sorts them and keeps each once. ProbeSamples steps every B sectors and drops
 * the places with a binary search, which needs them sorted.
 */
#include "cli/probe_places.h"

#include <algorithm>

namespace cli {

namespace {

constexpr DWORD kBandSamples = 4096;
constexpr DWORD kSmallestBand = 2048;
constexpr DWORD kLargestBand = 16384;  // one 8 MiB transfer buffer

// The first and last sector of `count` sectors from `first`, where all of
// them lie on the card without wrapping.
void AddArea(std::vector<DWORD>& places, ULONGLONG first, ULONGLONG count, DWORD totalSectors) {
    // The sum is taken in 64 bits, and an area that runs past the card is dropped whole rather
    // than clipped.
    if (count == 0 || first + count > totalSectors)
        return;
    places.push_back(static_cast<DWORD>(first));
    places.push_back(static_cast<DWORD>(first + count - 1));
}

} // namespace

DWORD ProbeBandSectors(DWORD total) {
    // Worked: 8,388,608 sectors give 2048, exactly the smallest band, and 100,000,000 give 24415,
    // clamped to 16384; a card under 2048 sectors gets the whole card as its band.
    const DWORD band = std::clamp((total + kBandSamples - 1) / kBandSamples, kSmallestBand, kLargestBand);
    return std::min(band, total);
}

std::vector<DWORD> ProbePlaces(const engine::CardLayout& layout, std::mt19937_64& random,
                               const std::vector<platform::storage::WriteRange>* runWrites) {
    const DWORD total = layout.totalSectors;
    std::vector<DWORD> places;
    if (total == 0)
        return places;
    // The counter is 64-bit so that doubling past the last sector ends the loop instead of
    // wrapping; on 1000 sectors this adds 1, 2, 4 up to 512.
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
    if (runWrites != nullptr)
        for (const platform::storage::WriteRange& write : *runWrites)
            AddArea(places, write.offset / engine::kSectorSize,
                    (write.offset % engine::kSectorSize + write.length + engine::kSectorSize - 1) / engine::kSectorSize,
                    total);
    const DWORD band = ProbeBandSectors(total);
    std::erase_if(places, [band](DWORD sector) { return sector < band; });
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

std::vector<DWORD> ProbeSamples(DWORD total, const std::vector<DWORD>& places) {
    std::vector<DWORD> samples;
    if (total == 0)
        return samples;
    const DWORD band = ProbeBandSectors(total);
    for (ULONGLONG sector = band; sector < total; sector += band)
        samples.push_back(static_cast<DWORD>(sector));
    // This adds the last sector when total is not a multiple of B; on a card no larger than B it
    // lies in the band and is erased.
    samples.push_back(total - 1);
    std::erase_if(samples, [&](DWORD sector) {
        return sector < band || std::binary_search(places.begin(), places.end(), sector);
    });
    samples.erase(std::unique(samples.begin(), samples.end()), samples.end());
    return samples;
}

} // namespace cli
