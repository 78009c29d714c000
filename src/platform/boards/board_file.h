// A board file: TOML read with toml++, naming the board and listing its
// pieces. Every fault, in the file's syntax or in what it says (an unknown
// key or transform, a piece with no place or slot, a piece placed after one
// the file does not have, two pieces whose slots overlap), is refused with
// the file's name and line:
//
//   name = "rockchip"
//   description = "Rockchip RK33xx/RK35xx: idbloader.img and u-boot.itb"
//   document = "U-Boot, doc/board/rockchip/rockchip.rst"
//   [[piece]]
//   name = "idbloader.img"
//   sector = 64                # or from_end = N, or after = "PIECE"
//   slot_sectors = 16320
//   fill_slot = false          # optional
//   transform = "none"         # optional: "none" or "bl1-checksum"
#pragma once

#include "engine/board.h"

#include <string>

namespace platform::boards {

// Reads the text of the board file named `file`; returns why it is refused
// ("board file FILE line N: ..."), or empty with board filled in.
std::string ReadBoardFile(const std::string& text, const std::string& file, engine::Board& board);

} // namespace platform::boards
