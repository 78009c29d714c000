// A probe that was killed, or whose machine lost power, while its markers
// were on the card left its undo file behind (probe_undo.h). Before a probe
// or a run writes a card, every undo file made for a card of its size is
// looked at: the sectors of it that still hold that probe's markers get
// their saved bytes back, and the file goes. Only sectors holding a marker
// with the file's tag are put back: such a marker can only be that probe's
// own, so nothing else on this card, or on another card of the same size,
// is ever overwritten. A file none of whose markers are on this card is
// left for the card it belongs to, unless it was made for this very medium
// (CardFacts::medium), which then holds its own bytes again: a probe killed
// after it had put them back, before it removed its file.
#pragma once

#include "platform/storage/card_session.h"

#include <cstdint>
#include <string>
#include <vector>

namespace device {

struct PutBack {
    std::vector<std::string> lines;  // what was put back or could not be, one line each
    bool failed = false;             // markers are left on the card: nothing more may be written
};

// The session holds disk `diskNumber`, a card of `cardSectors` sectors
// whose medium is `medium` (empty when unknown). The session's plan is
// replaced; the caller plans its own writes again.
PutBack PutBackInterruptedProbes(platform::storage::CardSession& session, int diskNumber, std::uint64_t cardSectors,
                                 const std::string& medium);

// The medium behind the drive letter, as CardFacts gives it; empty when unknown.
std::string MediumOf(char letter);

} // namespace device
