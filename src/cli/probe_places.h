// Where the capacity probe looks. A fake card keeps sector S at S mod M for
// some M below what it reports (it wraps), or drops the writes past its
// real size. The probe
//   - writes a marker into every sector of a band at the card's start,
//     sectors 0 to B-1, in one write;
//   - writes a marker into single places: every power-of-two sector, the
//     last sectors, a few random ones, the first and last sector of BL1, the
//     BL2 block and the kernel partition as the run would place them, and
//     under a run the first and last sector of each of the run's writes;
//   - reads back the band and the places, then reads, without writing them,
//     samples every B sectors from B on and the card's last sector.
// A card that wraps at any M of at least B keeps some sample between M and
// M+B (or the last sector) at a sector of the band, so that sample reads
// back a band marker; one that wraps below B wraps the band onto itself.
// One that drops writes past its size loses at least the last sector's
// marker. B grows with the card (total / 4096, from 2048 up to 16384
// sectors, one transfer buffer), so the samples stay a few thousand reads.
// Places that do not lie on the card (an area that would wrap below sector
// 0 on a small card) are left out: the run refuses those areas anyway, and
// nothing is ever written off the card.
#pragma once

#include "engine/card_layout.h"
#include "platform/storage/card_session.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <random>
#include <vector>

namespace cli {

inline constexpr DWORD kProbeLastSectors = 8;
inline constexpr DWORD kProbeRandomSectors = 8;

// B: the band's sectors on a card of `total` sectors.
DWORD ProbeBandSectors(DWORD total);

// The single places, sorted, each sector once, none inside the band.
// runWrites: the run's planned writes, or null for a probe on its own.
std::vector<DWORD> ProbePlaces(const engine::CardLayout& layout, std::mt19937_64& random,
                               const std::vector<platform::storage::WriteRange>* runWrites);

// The sectors only read: from B on every B sectors, and the last, less the places.
std::vector<DWORD> ProbeSamples(DWORD total, const std::vector<DWORD>& places);

} // namespace cli
