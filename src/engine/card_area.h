// What one write of a fusing run puts on the card: which area, the sectors,
// and how many of the bytes come from the image and how many are zero fill
// (BL1 carries its checksum in its last 4 bytes besides). The run's plan
// lists every write this way; the image steps hand each one to the card
// access's WriteArea, so that a dry run or a check of a card fused earlier
// sees exactly what the run writes.
#pragma once

#include <cstdint>

namespace engine {

// A board's piece (board.h) is an area of its own, named by the piece.
enum class CardArea { bl1, bl2, kernel, rootfs, piece };

struct AreaWrite {
    CardArea area;
    std::uint32_t first;       // first sector written
    std::uint32_t sectors;     // sectors written, from the write buffer
    std::uint32_t imageBytes;  // leading bytes of the buffer taken from the image
    std::uint32_t fillBytes;   // zero bytes after them
    const char* piece = nullptr;  // a board piece's name, held by the board
};

// The name the command line gives an area: "BL1", "BL2", "kernel", "rootfs".
const char* AreaName(CardArea area);
// The same for an area that may be a board piece, named by its own name.
const char* AreaName(CardArea area, const char* piece);

} // namespace engine
