// What every run does around its writes, in one place for the fusing run
// and a board's run: before the first write, the card's session takes the
// plan, the operator's own file systems in it are unmounted when the
// operator agrees, the writes are prepared and the card is held; after the
// last one, the card is made durable, the last pass reads back what was
// noted, the card is released, and only then is the run done.
#pragma once

#include "engine/last_pass.h"
#include "engine/run_card.h"
#include "engine/run_observer.h"

#include <functional>
#include <vector>

namespace platform::storage {
class CardSession;
struct WriteRange;
}

namespace engine {

// Called once the run holds its card and before the first write, with the
// bytes its plan writes (a capacity probe goes there): false stops the run
// with nothing of its images written.
using BeforeFirstWrite = std::function<bool(const std::vector<platform::storage::WriteRange>& planned)>;

// Everything before the first write of `plan` on disk diskNumber; false
// when the run stops there, having told why, with nothing written.
bool PrepareCard(platform::storage::CardSession& session, RunCard& card, RunObserver& observer, int diskNumber,
                 const RunPlan& plan, const BeforeFirstWrite& beforeFirstWrite);

// Everything after the last write; true when the run is done and has said
// so, false when it has told what went wrong.
bool FinishRun(platform::storage::CardSession& session, RunCard& card, RunObserver& observer, const LastPass& lastPass);

} // namespace engine
