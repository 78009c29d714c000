// The card the drive check found, as a run's writes must find it again. On
// Windows the check's own open of the disk is gone by the time the run
// opens it, so the check takes the disk's identity here (its device
// number, size and, where the disk gives one, its serial number), and the
// run writes only to a disk that still has it (run_disk.h). On Linux the
// run's session opened the card for the check itself and keeps that one
// open for the run, whose identity it holds; nothing is taken here.
#pragma once

#include <cstdint>

namespace platform::storage {

void NoteCheckedCard(int diskNumber, std::uint64_t sizeBytes);

} // namespace platform::storage
