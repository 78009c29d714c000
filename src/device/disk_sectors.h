// Runs of whole sectors to and from a card's physical disk, by the system's
// number of the disk, through the card session of the run (card_session.h):
// its one open of the card serves every transfer, and it refuses any write
// outside the run's plan. Reads bypass the system's cache so that a
// verification reads the card itself. A failed transfer writes the
// system's reason to the diagnostic output.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <string>

namespace platform::storage {
class CardSession;
}

namespace device {

// Disk 0 holds the running system and is never written.
inline bool MayWriteDisk(int diskNumber) { return diskNumber != 0; }

// Whether a run's plan may count on writing `sectors` sectors from `first`
// of the disk: not disk 0, and nothing the run leaves in place uses them.
bool AreaMayBeWritten(platform::storage::CardSession& card, int diskNumber, std::uint32_t first,
                      std::uint64_t sectors);

// Nonzero when every sector was read: a read that delivered less leaves
// the rest of the buffer holding an earlier read, which could pass a
// comparison with what was written although that part was never read.
int ReadDiskSectors(platform::storage::CardSession& card, int diskNumber, DWORD sector, DWORD count, BYTE* buffer);

struct SectorWrite {
    bool done = false;           // the system took the write
    DWORD sectorsWritten = 0;    // fewer than asked: a short write
    DWORD error = 0;             // the system's error when not done
};

// One write of `count` sectors; refused outright on disk 0.
SectorWrite WriteDiskSectors(platform::storage::CardSession& card, int diskNumber, DWORD sector, DWORD count,
                             const BYTE* buffer);

// The ERROR message of a write the system took only in part.
std::u16string ShortWriteMessage(DWORD sectorsWritten);

} // namespace device
