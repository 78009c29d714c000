/*
 * Carries out the board commands: listing the built-in boards with each piece's slot, checking a
 * --board command line, and running its pieces. CheckBoardOptions loads the board, then refuses
 * the window's layout options, an unknown piece name or an unreadable file, in that order,
 * stopping at the first. RunBoard expects those checks to have passed and builds one image per
 * given piece for BoardRun. Its files and images vectors own the objects that BoardRun's pieces
 * point to, so they stay alive until run.Run returns.
 */
#include "cli/board_command.h"

#include "cli/input_files.h"
#include "device/board_files.h"
#include "device/file_image.h"
#include "engine/board_places.h"
#include "engine/board_run.h"
#include "platform/classlib/cfile.h"
#include "platform/text/wide_format.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace cli {

namespace {

// Where each piece's slot begins, as "strovane boards" shows it: "sector N"
// or "N sectors from the end".
std::vector<std::string> PlaceTexts(const engine::Board& board) {
    // One text per piece, e.g. a place from the start with 1 sector gives "sector 1", one from the
    // end with 1024 gives "1024 sectors from the end".
    std::vector<std::string> texts;
    for (const engine::PiecePlace& place : engine::PiecePlaces(board))
        texts.push_back(place.fromStart ? "sector " + std::to_string(place.sectors)
                                        : std::to_string(place.sectors) + " sectors from the end");
    return texts;
}

// The options of the window's own layout, which a board of its own has no use for.
struct LayoutOption {
    // The option's name as the refusal prints it, and whether the command line gave it; the flag
    // options --sdhc and --sparse count as given only when set.
    const char* name;
    bool (*given)(const FuseOptions&);
};
const LayoutOption kLayoutOptions[] = {
    {"--bootloader", [](const FuseOptions& o) { return o.bootloader.has_value(); }},
    {"--kernel", [](const FuseOptions& o) { return o.kernel.has_value(); }},
    {"--rootfs", [](const FuseOptions& o) { return o.rootfs.has_value(); }},
    {"--start-sector", [](const FuseOptions& o) { return o.startSector.has_value(); }},
    {"--sram", [](const FuseOptions& o) { return o.sramIndex.has_value(); }},
    {"--efuse", [](const FuseOptions& o) { return o.efuseIndex.has_value(); }},
    {"--sdhc", [](const FuseOptions& o) { return o.sdhc; }},
    {"--bootloader-part", [](const FuseOptions& o) { return o.bootloaderPart.has_value(); }},
    {"--kernel-part", [](const FuseOptions& o) { return o.kernelPart.has_value(); }},
    {"--rootfs-part", [](const FuseOptions& o) { return o.rootfsPart.has_value(); }},
    {"--settings", [](const FuseOptions& o) { return o.settings.has_value(); }},
    {"--save-settings", [](const FuseOptions& o) { return o.saveSettings.has_value(); }},
    {"--bmap", [](const FuseOptions& o) { return o.bmap.has_value(); }},
    {"--sparse", [](const FuseOptions& o) { return o.sparse; }},
};

} // namespace

int ListBoards() {
    for (const engine::Board& board : device::BuiltInBoards()) {
        std::printf("%s  %s\n", board.name.c_str(), board.description.c_str());
        // ListBoards pairs places[i] with board.pieces[i], so this relies on PiecePlaces keeping
        // the board's piece order.
        const std::vector<std::string> places = PlaceTexts(board);
        for (std::size_t i = 0; i < places.size(); ++i) {
            const engine::BoardPiece& piece = board.pieces[i];
            // The byte count is slotSectors times 512, e.g. 16 sectors shows as 8192 bytes.
            std::printf("  %s  %s  at most %llu sectors (%llu bytes)\n", piece.name.c_str(), places[i].c_str(),
                        static_cast<unsigned long long>(piece.slotSectors),
                        static_cast<unsigned long long>(piece.slotSectors * 512));
        }
    }
    // A write error on standard output surfaces at the flush and makes the exit status 1.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

std::string CheckBoardOptions(const FuseOptions& options, std::optional<engine::Board>& board) {
    std::string why;
    // On failure LoadBoard leaves the reason in why, which is returned as the refusal.
    board = device::LoadBoard(*options.board, why);
    if (!board)
        return why;
    // The first layout option given names the refusal, since the board's own places replace that
    // layout.
    for (const LayoutOption& option : kLayoutOptions)
        if (option.given(options))
            return std::string(option.name) + ": not with --board, which fuses board " + board->name + "'s pieces";
    if (options.pieces.empty())
        return "--board: give the board's pieces with --piece NAME=FILE";
    for (const auto& [name, file] : options.pieces) {
        const auto& pieces = board->pieces;
        // An unknown piece name is refused with the board's piece names joined by ", ", so the
        // user sees what to write instead.
        if (std::none_of(pieces.begin(), pieces.end(), [&](const engine::BoardPiece& p) { return p.name == name; })) {
            std::string known;
            for (const engine::BoardPiece& piece : pieces)
                known += (known.empty() ? "" : ", ") + piece.name;
            return "--piece: board " + board->name + " has no piece \"" + name + "\" (its pieces: " + known + ")";
        }
        // UnreadableFile gives empty for a readable file, else the reason, which follows the
        // quoted file name.
        if (const std::string unreadable = UnreadableFile(FilePath(file)); !unreadable.empty())
            return "--piece " + name + ": \"" + file + "\" " + unreadable;
    }
    return {};
}

void RunBoard(const engine::Board& board, const FuseOptions& options, int diskNumber, std::uint32_t totalSectors,
              engine::RunCard& card, engine::RunObserver& observer, platform::storage::CardSession& session,
              const engine::BeforeFirstWrite& beforeFirstWrite) {
    // The pieces in the board's order, each read as the window reads an image.
    std::vector<std::unique_ptr<CFile>> files;
    std::vector<std::unique_ptr<device::FileImage>> images;
    std::vector<engine::BoardRun::Piece> pieces;
    // The outer loop over the board's pieces makes the run's order the board's, not the command
    // line's; a board piece with no --piece gets no entry.
    for (const engine::BoardPiece& piece : board.pieces)
        for (const auto& [name, file] : options.pieces)
            if (name == piece.name) {
                // Each FileImage keeps a reference to its CFile; holding both by unique_ptr keeps
                // their addresses fixed as the vectors grow.
                files.push_back(std::make_unique<CFile>());
                images.push_back(std::make_unique<device::FileImage>(*files.back()));
                // &piece points into board, so the board must outlive the run too.
                pieces.push_back({&piece, images.back().get(), FilePath(file).u16string()});
            }
    engine::BoardRun run(board, std::move(pieces), diskNumber, totalSectors, card, observer);
    run.Run(session, beforeFirstWrite);
}

} // namespace cli
