// A board's boot layout: the pieces its boot ROM and loaders read from an SD
// card, each at a fixed place, as the board's public boot document gives
// them. Read from a board file (platform/boards/board_file.h): built into
// the program for the families it knows, or the operator's own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct BoardPiece {
    std::string name;
    // Where its slot begins: a sector from the card's start, a number of
    // sectors counted back from the card's end, or right after another
    // piece's slot.
    enum class Place { sector, fromEnd, after };
    Place place = Place::sector;
    std::uint64_t sectors = 0;  // the sector, or the count back from the end
    std::string after;          // the piece it follows
    std::uint64_t slotSectors = 0;  // the most the piece may hold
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
    std::vector<BoardPiece> pieces;
    std::string file;  // the board file, as the operator names it
};

} // namespace engine
