/*
 * Builds board descriptions from two sources, the program's compiled-in RCDATA resources and board
 * files on disk, and parses both with ReadBoardFile. BuiltInBoards parses every such resource on
 * each call, marks each as built in and sorts them by name. WindowBoard parses them once and keeps
 * the one named "window". LoadBoard looks for a built-in name before it tries the argument as a
 * path.
 */
#include "device/board_files.h"

#include "engine/window_board.h"
#include "platform/boards/board_file.h"
#include "platform/resources/resources.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace device {

std::vector<engine::Board> BuiltInBoards() {
    std::vector<engine::Board> boards;
    for (const platform::resources::Resource& resource : platform::resources::ProgramResources()) {
        // Only RCDATA resources hold board files, so resources of any other type are passed over.
        if (resource.type.ordinal != platform::resources::RT_RCDATA)
            continue;
        const std::string text(resource.data.begin(), resource.data.end());
        engine::Board board;
        // The built-in files are checked by the tests: one that is refused
        // is a fault of the program itself.
        if (const std::string why = platform::boards::ReadBoardFile(text, "(built in)", board); !why.empty())
            throw std::logic_error(why);
        // A board named "window" is recorded as "built-in window", so its origin shows wherever
        // the file field is reported.
        board.file = "built-in " + board.name;
        boards.push_back(std::move(board));
    }
    // Sorting by name gives the same order however the resources happen to be enumerated.
    std::sort(boards.begin(), boards.end(), [](const engine::Board& a, const engine::Board& b) { return a.name < b.name; });
    return boards;
}

} // namespace device

namespace engine {

const Board& WindowBoard() {
    // Function-local static, so the resources are parsed only on the first call; if that first
    // call throws, the static stays uninitialised and the next call tries again.
    static const Board board = [] {
        for (Board& builtIn : device::BuiltInBoards())
            if (builtIn.name == "window")
                return std::move(builtIn);
        throw std::logic_error("the built-in board \"window\" is missing");
    }();
    return board;
}

std::uint32_t WindowLargestCard() { return static_cast<std::uint32_t>(WindowBoard().largestCardSectors); }

} // namespace engine

namespace device {

std::optional<engine::Board> LoadBoard(const std::string& nameOrFile, std::string& why) {
    // A built-in name wins, so a file whose path equals a built-in board's name is never read.
    for (engine::Board& board : BuiltInBoards())
        if (board.name == nameOrFile)
            return std::move(board);
    // The argument's bytes are taken as UTF-8 for the path, so a non-ASCII file name given in
    // UTF-8 opens as written.
    const std::filesystem::path path(std::u8string(nameOrFile.begin(), nameOrFile.end()));
    std::ifstream file(path, std::ios::binary);
    if (!file.is_open()) {
        why = "--board: \"" + nameOrFile + "\" is no built-in board (strovane boards lists them) and no board file";
        return std::nullopt;
    }
    // The whole file is read in binary mode, so its line ends reach ReadBoardFile unchanged.
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    engine::Board board;
    why = platform::boards::ReadBoardFile(text, nameOrFile, board);
    if (!why.empty())
        return std::nullopt;
    return board;
}

} // namespace device
