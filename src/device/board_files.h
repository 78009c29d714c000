// The boards a run can be given: those built into the program (the board
// files under res/boards/, compiled in as resources) and the operator's own
// board files, read the same way.
#pragma once

#include "engine/board.h"

#include <optional>
#include <string>
#include <vector>

namespace device {

// Every built-in board, in the order of their names.
std::vector<engine::Board> BuiltInBoards();

// The built-in board called nameOrFile, else the board file at that path;
// none with why filled in when there is neither or the file is refused.
std::optional<engine::Board> LoadBoard(const std::string& nameOrFile, std::string& why);

} // namespace device
