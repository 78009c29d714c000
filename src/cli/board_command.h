// A board's run from the command line: "strovane boards" lists the built-in
// boards, and "fuse --board NAME|FILE --piece NAME=FILE ..." writes the
// pieces given at the board's places, through the same drive check, card,
// dry run and check of a fused card as the fusing run.
#pragma once

#include "cli/fuse_options.h"
#include "cli/run_report.h"
#include "engine/board.h"
#include "engine/run_card.h"
#include "engine/run_card_steps.h"
#include "engine/run_observer.h"

#include <optional>
#include <string>

namespace platform::storage {
class CardSession;
}

namespace cli {

// "strovane boards": one line per board ("NAME  what it is"), then one
// indented line per piece ("PIECE  sector N" or "PIECE  N sectors from the
// end", and the most it holds). Returns the exit status.
int ListBoards();

// Loads the board --board names and checks the options that go with it:
// every --piece names a piece of the board and a readable file, at least one
// is given, and no option of the window's own layout is. Returns why the
// command line is refused, or empty with board filled in.
std::string CheckBoardOptions(const FuseOptions& options, std::optional<engine::Board>& board);

// Runs the board's pieces on the card the drive check passed.
void RunBoard(const engine::Board& board, const FuseOptions& options, int diskNumber, std::uint32_t totalSectors,
              engine::RunCard& card, engine::RunObserver& observer, platform::storage::CardSession& session,
              const engine::BeforeFirstWrite& beforeFirstWrite);

} // namespace cli
