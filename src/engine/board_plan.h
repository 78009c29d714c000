// Where a board's pieces go on a card, decided before the first write: each
// piece given an image, in the board's order, in chunks of at most one
// transfer buffer, or the refusal of the first check that fails. The checks:
// the card no larger than the board takes, every slot on the card and apart
// from the others, every piece no larger than its slot, and every area
// writable now (not the system's disk, not a file system in use).
#pragma once

#include "engine/board.h"
#include "engine/run_plan.h"

#include <string>
#include <vector>

namespace engine {

// A piece the run writes: the board's piece and its image's length.
struct PieceImage {
    const BoardPiece* piece;
    std::uint64_t length;
    FileIdentity identity;
};

// The plan has one step, ImageStep::pieces, whose areas name their pieces.
// A refused plan's step holds the refusal and no areas.
RunPlan MakeBoardPlan(const Board& board, std::uint32_t totalSectors, const std::vector<PieceImage>& images,
                      const TargetCheck& canWrite);

} // namespace engine
