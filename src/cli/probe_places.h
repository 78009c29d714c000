// Where the capacity probe writes its markers on a card of `totalSectors`
// sectors: the first sector, every power-of-two sector, the last sectors, a
// few random ones, and the first and last sector of BL1, the BL2 block and
// the kernel partition as the run would place them. A card that keeps
// sector S at S mod M (it wraps) shows it when two places share a physical
// sector; one that drops writes past its real size shows it at the places
// above that size. Places that do not lie on the card (an area that would
// wrap below sector 0 on a small card) are left out: the run refuses those
// areas anyway, and nothing is ever written off the card.
#pragma once

#include "engine/card_layout.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <random>
#include <vector>

namespace cli {

inline constexpr DWORD kProbeLastSectors = 8;
inline constexpr DWORD kProbeRandomSectors = 8;

// Sorted, each sector once.
std::vector<DWORD> ProbePlaces(const engine::CardLayout& layout, std::mt19937_64& random);

} // namespace cli
