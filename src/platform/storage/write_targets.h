// Whether a run may count on writing a range of a card's disk, asked when
// the run's plan is made, before anything is unmounted or written: a range
// that lands on something the system uses and the run leaves in place (a
// partition mounted outside the desktop's places, one held by another
// mount namespace or a stacked volume, swap, a read-only card) would be
// refused at its write, so the plan refuses the run instead.
#pragma once

#include <cstdint>

namespace platform::storage {

bool AreaCanBeWritten(int diskNumber, std::uint64_t offset, std::uint64_t length);

// The system keeps the whole disk read-only (an SD card's lock switch, as
// its reader reports it). Where the system tells this only at a write, no.
bool CardIsReadOnly(int diskNumber);

} // namespace platform::storage
