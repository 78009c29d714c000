// The capacity probe: does the card hold as many sectors as it reports? It
// goes through the drive check and the run's hold on the card like a
// fusing run, saves what the probe's places hold, writes a marker into each,
// reads every marker back unbuffered, then writes the saved contents back,
// each write flushed. A genuine card ends as it began.
#pragma once

#include "engine/card_layout.h"
#include "platform/storage/card_session.h"
#include "platform/wintypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli {

struct ProbeResult {
    enum class Outcome {
        notChecked,  // the drive check refused the card (it said why)
        ok,          // every marker read back as written
        fake,        // a marker was lost or landed on another sector
        readOnly,    // the card refuses writes: nothing was written
        refused,     // a place is in use (readSector says which): nothing was written
        failed,      // a read or write failed midway (problem says which)
    };
    Outcome outcome = Outcome::notChecked;
    char letter = 0;
    DWORD sectors = 0;  // what the card reports
    // A fake: the sector read, and the sector whose marker it gave back
    // (none when it gave back no marker of this run). Refused: the place in use.
    DWORD readSector = 0;
    std::optional<DWORD> dataOf;
    DWORD holdsAtMost = 0;  // sectors below the first one that did not keep its marker
    std::string problem;
    // What was put back of an interrupted probe's markers first, one line each.
    std::vector<std::string> notes;
};

// The card the drive check passed: its letter, disk and size, and the
// layout of the run's settings (BL1, BL2 and the kernel are among the
// places).
struct ProbeTarget {
    char letter = 0;
    std::string card;    // the card as the system describes it, for the undo file
    std::string medium;  // CardFacts::medium, for the undo file; may be empty
    int diskNumber = 0;
    engine::CardLayout layout;
};

// Probes the card in `session`; tag marks this run's markers; seed chooses
// the random places. The probe plans and prepares its own writes. A session
// that already holds the card for a run (`runPlan`: the run's writes) goes
// back to the run's plan afterwards and stays held; else the probe holds the
// card and releases it at its end.
ProbeResult ProbeCard(const ProbeTarget& target, platform::storage::CardSession& session, std::uint64_t tag,
                      std::uint64_t seed, const std::vector<platform::storage::WriteRange>* runPlan = nullptr);

// The line that says what the probe found, led by the card's letter
// ("E: capacity ok (131072 sectors)"); empty when the card was not checked.
std::string ProbeLine(const ProbeResult& result);

} // namespace cli
