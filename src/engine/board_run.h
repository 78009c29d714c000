// A board's run: the pieces the operator gave images for, each written at
// its place on the card in chunks of one transfer buffer, read back and
// compared, then the card made durable and passed over once more, as the
// fusing run does. Its plan is made whole before the first write: a refused
// run writes nothing.
#pragma once

#include "engine/board.h"
#include "engine/board_plan.h"
#include "engine/image_file.h"
#include "engine/last_pass.h"
#include "engine/run_card.h"
#include "engine/run_card_steps.h"
#include "engine/run_observer.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::storage {
class CardSession;
}

namespace engine {

class BoardRun {
public:
    struct Piece {
        const BoardPiece* piece;
        ImageFile* image;
        std::u16string path;
        FileIdentity identity = {};  // as the plan counted it
    };

    // diskNumber and totalSectors: the card the drive check passed.
    BoardRun(const Board& board, std::vector<Piece> pieces, int diskNumber, std::uint32_t totalSectors, RunCard& card,
             RunObserver& observer);

    void Run(platform::storage::CardSession& session, const BeforeFirstWrite& beforeFirstWrite = {});

private:
    bool OpenImages();
    bool FusePiece(const Piece& piece, const std::vector<AreaWrite>& areas);
    bool KeepCardBytes(const BoardPiece& piece, const AreaWrite& area);

    const Board& m_board;
    std::vector<Piece> m_pieces;
    int m_diskNumber;
    std::uint32_t m_totalSectors;
    RunCard& m_card;
    RunObserver& m_observer;
    LastPass m_lastPass;
    std::uint32_t m_pieceStart = 0;  // the first sector of the piece being written
};

} // namespace engine
