/*
 * Carries out a board's write. Every image is opened and its identity and length noted, and the
 * plan is made by MakeBoardPlan using the card's check of writable areas. A refused plan stops the
 * run before any write. After PrepareCard, each piece is written chunk by chunk through the shared
 * write and verify buffers, read back and compared, and LastPass records each chunk for FinishRun.
 * Any failure is shown to the observer and ends the run.
 */
#include "engine/board_run.h"

#include "engine/fusing_run.h"
#include "engine/image_file_guard.h"
#include "engine/image_identity.h"
#include "engine/step_reporting.h"
#include "engine/transfer_buffers.h"
#include "platform/storage/card_session.h"
#include "platform/text/wide_format.h"

#include <cstring>

namespace engine {

// The board is held by reference, and each Piece points into it, so the board must outlive the
// run.
BoardRun::BoardRun(const Board& board, std::vector<Piece> pieces, int diskNumber, std::uint32_t totalSectors,
                   RunCard& card, RunObserver& observer)
    : m_board(board), m_pieces(std::move(pieces)), m_diskNumber(diskNumber), m_totalSectors(totalSectors),
      m_card(card), m_observer(observer) {}

// Every piece's image opens, or the run stops before anything is written
// with the system's reason, naming the file.
bool BoardRun::OpenImages() {
    // The run stops at the first image that fails to open, showing that image's error text.
    for (const Piece& piece : m_pieces) {
        std::u16string error;
        if (!piece.image->Open(piece.path, error)) {
            m_observer.Tell(error, kErrorCaption, Buttons::ok);
            return false;
        }
    }
    return true;
}

// A piece written over bytes the card must keep (its partition table) takes
// them from the card's own first sector of the piece, read just before.
bool BoardRun::KeepCardBytes(const BoardPiece& piece, const AreaWrite& area) {
    // Only a keepPartitionTable piece copies bytes, and only in its first chunk, whose first
    // sector equals m_pieceStart as FusePiece sets it.
    if (piece.transform != BoardPiece::Transform::keepPartitionTable || area.first != m_pieceStart)
        return true;
    // Into the verify buffer, free now and aligned as the card's reads need.
    if (!m_card.ReadCardSectors(area.first, 1, g_VerifyBuffer))
        return false;
    // Bytes keepFirst up to keepEnd of the card's sector overwrite the image and fill already in
    // the write buffer.
    std::memcpy(g_WriteBuffer + piece.keepFirst, g_VerifyBuffer + piece.keepFirst, piece.keepEnd - piece.keepFirst);
    return true;
}

bool BoardRun::FusePiece(const Piece& piece, const std::vector<AreaWrite>& areas) {
    ImageFile& image = *piece.image;
    ImageFileGuard closeOnExit(image);
    std::vector<const AreaWrite*> own;
    // A chunk is matched by its name's pointer, the one the plan stored from this same board, not
    // by comparing the text.
    for (const AreaWrite& area : areas)
        if (area.piece == piece.piece->name.c_str())
            own.push_back(&area);
    if (own.empty())
        return true;
    // The range shown runs from the first chunk's first sector to the last chunk's last sector.
    m_observer.ShowPieceRange(piece.piece->name, own.front()->first, own.back()->first + own.back()->sectors - 1);
    m_pieceStart = own.front()->first;
    for (const AreaWrite* area : own) {
        const char16_t* failure = nullptr;
        // Each read continues where the last one ended, so the chunks must follow the image's
        // order.
        if (image.Read(g_WriteBuffer, area->imageBytes) != area->imageBytes) {
            failure = kCanNotReadFile;
        } else if (!CheckImageUnchanged(m_observer, piece.identity, piece.path)) {
            return false;  // a piece rebuilt since the plan counted it is not the piece planned
        } else {
            // Zero fill after the image bytes keeps data from an earlier transfer off the card.
            std::memset(g_WriteBuffer + area->imageBytes, 0, area->fillBytes);
            // The plan makes a checksum piece one chunk of its whole slot, so the sum covers that
            // slot.
            if (piece.piece->transform == BoardPiece::Transform::bl1Checksum)
                MakeBl1Checksum(g_WriteBuffer, area->sectors * kSectorSize);
            if (!KeepCardBytes(*piece.piece, *area))
                failure = kCanNotReadDiskForVerification;
            else if (!m_card.WriteArea(*area, g_WriteBuffer))
                failure = kCanNotWriteImageFile;
            else if (!m_card.ReadArea(*area, area->sectors, g_VerifyBuffer))
                failure = kCanNotReadDiskForVerification;
        }
        if (failure != nullptr) {
            ShowStepError(m_observer, failure);
            return false;
        }
        // The whole chunk is compared, zero fill included.
        if (std::memcmp(g_VerifyBuffer, g_WriteBuffer, std::size_t{area->sectors} * kSectorSize) != 0) {
            ShowStepError(m_observer, platform::text::FromUtf8(piece.piece->name + " verification error at sector " +
                                                               std::to_string(area->first)));
            return false;
        }
        m_lastPass.Written(*area, g_WriteBuffer);
    }
    image.Close();
    return true;
}

void BoardRun::Run(platform::storage::CardSession& session, const BeforeFirstWrite& beforeFirstWrite) {
    if (!OpenImages())
        return;
    std::vector<PieceImage> images;
    for (Piece& piece : m_pieces) {
        piece.identity = IdentityOf(piece.path);
        images.push_back({piece.piece, piece.image->Length(), piece.identity});
    }
    // The check of writable areas is passed to the plan as a lambda that asks the card.
    const RunPlan plan = MakeBoardPlan(m_board, m_totalSectors, images, [this](std::uint32_t first, std::uint64_t sectors) {
        return m_card.MayWriteArea(first, sectors);
    });
    // The hold lives until Run returns, through the early returns as well.
    const RunPlanHold hold(m_card, plan);
    if (const StepPlan* refused = plan.Refused()) {
        ShowStepRefusal(m_observer, *refused->refusal);
        return;
    }
    if (!PrepareCard(session, m_card, m_observer, m_diskNumber, plan, beforeFirstWrite))
        return;
    // Pieces are written in the order given, each picking its own chunks from the plan's single
    // step.
    for (const Piece& piece : m_pieces)
        if (!FusePiece(piece, plan.steps.front().areas))
            return;
    FinishRun(session, m_card, m_observer, m_lastPass);
}

} // namespace engine
