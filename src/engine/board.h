// A board's boot layout: the pieces its boot ROM and loaders read from an SD
// card, each at a fixed place, as the board's public boot document gives
// them. Read from a board file (platform/boards/board_file.h): built into
// the program for the families it knows, or the operator's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

// A number of sectors as a board file may give it: a whole number plus the
// board's settings of these names, added up. A layout whose places hang on
// choices (an SRAM or partition size) names them as settings.
struct SectorSum {
    std::uint64_t constant = 0;
    std::vector<std::string> settings;
};

// A number a board's run may choose, with the board file's own value.
struct BoardSetting {
    std::string name;
    std::uint64_t value = 0;
};

struct BoardPiece {
    std::string name;
    // Where its slot begins: a sector from the card's start, a number of
    // sectors counted back from the card's end, right after another
    // piece's slot, or so that it ends where another piece's slot begins.
    enum class Place { sector, fromEnd, after, below };
    Place place = Place::sector;
    // The sector, or the count back from the end, and the most the piece
    // may hold: as the board file gives them, and their values with the
    // board's settings (SettingsApplied, board_places.h).
    SectorSum sectorSum, slotSum;
    std::uint64_t sectors = 0;
    std::string after;              // the piece it follows or lies below
    std::uint64_t slotSectors = 0;
    bool fillSlot = false;          // the rest of the slot is written with zeros
    // What is done to the piece's bytes before they are written: nothing;
    // the additive checksum of the slot's bytes in its last four bytes; or
    // the bytes [keepFirst, keepEnd) of its first sector kept as the card
    // holds them (a partition table that a bootloader written over sector 0
    // must leave in place).
    enum class Transform { none, bl1Checksum, keepPartitionTable };
    Transform transform = Transform::none;
    std::uint32_t keepFirst = 0, keepEnd = 0;
    std::size_t line = 0;  // where the board file describes it
};

struct Board {
    std::string name;
    std::string description;
    std::string document;  // the public document the layout comes from
    std::uint64_t largestCardSectors = 0;  // 0: no limit of the board's own
    std::vector<BoardSetting> settings;
    std::vector<BoardPiece> pieces;
    std::string file;  // the board file, as the operator names it
};

} // namespace engine
