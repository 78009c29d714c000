// What a run that writes nothing prints on standard output: the plan of a
// dry run, one line per area with the checks it passed below it, and the
// check of a card fused earlier, one line per area.
#pragma once

#include "cli/card_areas.h"
#include "engine/board.h"
#include "engine/run_settings.h"

#include <string>
#include <vector>

namespace cli {

// The plan of a run that got past every check of the run: the card (its
// letter, and its size in the run's settings), then each area the steps
// handed over, in the order of the run.
// map: the one the root file system is written by, if any.
std::vector<std::string> PlanLines(char letter, const engine::RunSettings& settings,
                                   const std::vector<AreaRecord>& areas,
                                   const std::optional<engine::ImageMap>& map = std::nullopt);

// The plan of a board's run: the card, then each piece's area with the
// checks it passed.
std::vector<std::string> BoardPlanLines(char letter, const engine::Board& board, std::uint32_t totalSectors,
                                        const std::vector<AreaRecord>& areas);

// "AREA: ok", or the first sector that differs (or could not be read); a
// root file system written by a map says how much of it was compared.
std::vector<std::string> VerifyLines(const std::vector<AreaRecord>& areas,
                                     const std::optional<engine::ImageMap>& map = std::nullopt);

// "bmap FILE (sha256 DIGEST)", "android-sparse" or "ext": which map.
std::string MapText(const engine::ImageMap& map);

} // namespace cli
