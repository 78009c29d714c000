// The marker the capacity probe writes into one sector: a fixed head, the
// sector's own number, the run's random tag, and bytes that follow from the
// tag and the number, so that a card returning part of a sector, another
// run's marker or another sector's data is told apart from the sector kept.
#pragma once

#include "engine/card_layout.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <optional>

namespace device {

// Fills 512 bytes with the marker of `sector` for the run's `tag`.
void MakeProbeMarker(DWORD sector, std::uint64_t tag, BYTE* out);

// The sector whose marker of this run the 512 bytes hold whole, if any.
std::optional<DWORD> ProbeMarkerSector(const BYTE* sectorBytes, std::uint64_t tag);

} // namespace device
