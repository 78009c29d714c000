// The card the drive check found, as a run's writes must find it again. The
// check's own open of the disk is gone by the time the run opens it, so the
// session's measure of the card (CardSession::Measure) takes the disk's
// identity here (its device number, size and, where the disk gives one,
// its serial number), and the run writes only to a disk that still has it
// (run_disk.h).
#pragma once

#include <cstdint>

namespace platform::storage {

void NoteCheckedCard(int diskNumber, std::uint64_t sizeBytes);

} // namespace platform::storage
