// Where a board's pieces lie on a card of a given size, and the board with
// a run's own choices for its settings.
#pragma once

#include "engine/board.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace engine {

// The sum's value with the board's settings.
std::uint64_t SumOf(const SectorSum& sum, const std::vector<BoardSetting>& settings);

// The board with the settings of these names set to these values, and every
// piece's place and slot counted again. Names the board lacks are a fault of
// the caller.
Board SettingsApplied(Board board, const std::vector<BoardSetting>& values);

// The first sector of each piece's slot on a card of totalSectors, in the
// board's order. Counted without wrapping: a slot that would begin before
// sector 0 has a negative start.
std::vector<std::int64_t> PieceStarts(const Board& board, std::uint64_t totalSectors);

// Where a piece's slot lies whatever the card: a sector from the card's
// start (a place the same on every card), or a number of sectors counted
// back from its end. A start below 0 means the slot begins before the card.
struct PiecePlace {
    bool fromStart;
    std::int64_t sectors;
};
std::vector<PiecePlace> PiecePlaces(const Board& board);

// The piece of that name; null when the board has none.
const BoardPiece* FindPiece(const Board& board, const std::string& name);

} // namespace engine
