// What a run that writes nothing prints on standard output: the plan of a
// dry run, one line per area with the checks it passed below it, and the
// check of a card fused earlier, one line per area.
#pragma once

#include "cli/card_areas.h"
#include "engine/run_settings.h"

#include <string>
#include <vector>

namespace cli {

// The plan of a run that got past every check of the run: the card (its
// letter, and its size in the run's settings), then each area the steps
// handed over, in the order of the run.
std::vector<std::string> PlanLines(char letter, const engine::RunSettings& settings,
                                   const std::vector<AreaRecord>& areas);

// "AREA: ok", or the first sector that differs (or could not be read).
std::vector<std::string> VerifyLines(const std::vector<AreaRecord>& areas);

} // namespace cli
