/*
 * Works out where a board's pieces lie. Sector sums are added up from named settings,
 * SettingsApplied overrides settings and counts every piece's place and slot again, and
 * PieceStarts turns those into first sectors on a card of a given size, following each piece's
 * reference to an earlier piece. PiecePlaces runs PieceStarts on two card sizes to tell fixed
 * places from ones counted from the end. A setting name the board lacks throws std::logic_error.
 */
#include "engine/board_places.h"

#include <algorithm>
#include <stdexcept>

namespace engine {

std::uint64_t SumOf(const SectorSum& sum, const std::vector<BoardSetting>& settings) {
    // The result is the constant plus the value of each named setting, so a name listed twice is
    // added twice.
    std::uint64_t total = sum.constant;
    for (const std::string& name : sum.settings) {
        const auto setting = std::find_if(settings.begin(), settings.end(),
                                          [&](const BoardSetting& s) { return s.name == name; });
        if (setting == settings.end())
            throw std::logic_error("board setting \"" + name + "\" is not one of the board's");
        total += setting->value;
    }
    return total;
}

Board SettingsApplied(Board board, const std::vector<BoardSetting>& values) {
    for (const BoardSetting& value : values) {
        const auto setting = std::find_if(board.settings.begin(), board.settings.end(),
                                          [&](const BoardSetting& s) { return s.name == value.name; });
        if (setting == board.settings.end())
            throw std::logic_error("board " + board.name + " has no setting \"" + value.name + "\"");
        // Only the first setting of that name changes, since find_if stops at the first match.
        setting->value = value.value;
    }
    // Sums are counted after every value is set, so each sum sees all the new values, whatever
    // their order in values.
    for (BoardPiece& piece : board.pieces) {
        piece.sectors = SumOf(piece.sectorSum, board.settings);
        piece.slotSectors = SumOf(piece.slotSum, board.settings);
    }
    return board;
}

std::vector<std::int64_t> PieceStarts(const Board& board, std::uint64_t totalSectors) {
    std::vector<std::int64_t> starts;
    for (const BoardPiece& piece : board.pieces) {
        // A piece is placed by default at its sectors counted from sector 0. From the end, it is
        // the card's size less those sectors: on a card of 100 sectors, a piece of 8 starts at 92.
        std::int64_t first = static_cast<std::int64_t>(piece.sectors);
        if (piece.place == BoardPiece::Place::fromEnd)
            first = static_cast<std::int64_t>(totalSectors) - static_cast<std::int64_t>(piece.sectors);
        // The board file names only pieces above the one that refers to them.
        for (std::size_t i = 0; i < starts.size(); ++i) {
            // Only earlier pieces are searched; if several share the name, the last one decides.
            // With no match, an after or below piece keeps its sectors as a start from 0.
            if (board.pieces[i].name != piece.after)
                continue;
            // The piece begins just past the referenced slot: a slot starting at 10 with 4 slot
            // sectors puts this piece at 14.
            if (piece.place == BoardPiece::Place::after)
                first = starts[i] + static_cast<std::int64_t>(board.pieces[i].slotSectors);
            // The piece ends where the referenced slot begins: a reference at 40 and a slot of 6
            // give a start of 34.
            if (piece.place == BoardPiece::Place::below)
                first = starts[i] - static_cast<std::int64_t>(piece.slotSectors);
        }
        starts.push_back(first);
    }
    return starts;
}

std::vector<PiecePlace> PiecePlaces(const Board& board) {
    // A place counted from the start is the same on an empty card as on a
    // large one; one counted from the end moves with the card's size.
    constexpr std::int64_t kLargeCard = std::int64_t{1} << 50;
    const std::vector<std::int64_t> onNone = PieceStarts(board, 0);
    const std::vector<std::int64_t> onLarge = PieceStarts(board, kLargeCard);
    std::vector<PiecePlace> places;
    for (std::size_t i = 0; i < onNone.size(); ++i)
        places.push_back(onNone[i] == onLarge[i] ? PiecePlace{true, onNone[i]} : PiecePlace{false, kLargeCard - onLarge[i]});
    return places;
}

const BoardPiece* FindPiece(const Board& board, const std::string& name) {
    const auto piece = std::find_if(board.pieces.begin(), board.pieces.end(),
                                    [&](const BoardPiece& p) { return p.name == name; });
    // The pointer points into board.pieces and is valid only while that vector is unchanged.
    return piece != board.pieces.end() ? &*piece : nullptr;
}

} // namespace engine
