// The drive check, without a dialog: a drive letter becomes the number of
// the physical disk that holds its volume, and that disk its size in
// 512-byte sectors. Anything larger than 4 GiB is taken not to be a T-Flash
// card and refused. The dialog and the command line each show the check's
// message their own way.
#pragma once

#include "engine/card_layout.h"
#include "engine/window_board.h"
#include "platform/wintypes.h"

namespace platform::storage {
class CardSession;
}

#include <cstdint>
#include <optional>
#include <string>

namespace device {

struct CheckedDrive {
    // The check's ERROR message; null when the card passed.
    const char16_t* refusal = nullptr;
    // Which check refused and why, for the command line; empty when the
    // message says it all.
    std::string why;
    // Refused because no card could be found or sized behind the letter:
    // the system's reasons follow the message, and the size shown before
    // is no longer the card's.
    bool unknownCard = false;
    int diskNumber = -1;
    // The disk's size when it could be read (a refused card of more than
    // 4 GiB included), else 0.
    ULONGLONG sectors = 0;
    DWORD totalSectors = 0;  // RunSectorCount(sectors)
};

// The check of the drive `letter` ('D' to 'Z'); none: no drive chosen.
// The card is opened through card, the session of the run the check
// begins (or one of its own for a check outside a run).
// The largest card a run's layout takes: the window's 4 GiB, or a board's
// own (board.h), never past the 32-bit sector numbers of a run.
struct CardLimit {
    std::uint32_t sectors = engine::WindowLargestCard();
    std::string whose = "this board's layout";
};

CheckedDrive CheckCardDrive(platform::storage::CardSession& card, std::optional<char> letter, const CardLimit& limit = {});

// The disk's size in 512-byte sectors, opened through card; 0 when it
// cannot be read or the disk is not one of 512-byte sectors (with the
// reason as an access note).
ULONGLONG DiskSectorsOf(platform::storage::CardSession& card, int diskNumber);
// The size as a run takes it: a disk of 2^32 sectors or more does not fit
// the 32-bit count and is held at the largest count, which the size check
// refuses.
inline DWORD RunSectorCount(ULONGLONG sectors) {
    return sectors > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(sectors);
}
// "%d sectors", the true unsigned count beyond 2^31 - 1.
std::u16string SectorCountText(ULONGLONG sectors);

} // namespace device
