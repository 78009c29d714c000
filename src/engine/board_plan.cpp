/*
 * Builds the one-step plan for writing a board's pieces, checking in order: the card against the
 * board's largest size, every slot lying on the card apart from earlier slots, then for each image
 * that it is non-empty, fits its slot less any checksum bytes, keeps a checksum slot within one
 * transfer, and is writable now. Each image that passes is split into chunks by AddChunks. The
 * first failed check clears the areas and returns the plan with a refusal holding a message and a
 * reason text.
 */
#include "engine/board_plan.h"

#include "engine/board_places.h"
#include "engine/step_reporting.h"

#include <algorithm>

namespace engine {

namespace {

// A slot counted back from the card's end may begin before its first sector.
std::string Sectors(std::int64_t first, std::uint64_t count) {
    // The range is inclusive: first 10 with count 4 gives "sectors 10 to 13", and first -8 with
    // count 4 gives "sectors -8 to -5".
    return "sectors " + std::to_string(first) + " to " + std::to_string(first + static_cast<std::int64_t>(count) - 1);
}

// Where the board file says it: "piece NAME (board file FILE line N)".
std::string Named(const Board& board, const BoardPiece& piece) {
    return "piece \"" + piece.name + "\" (board file " + board.file + " line " + std::to_string(piece.line) + ")";
}

std::size_t IndexOf(const Board& board, const BoardPiece* piece) {
    // The piece must point into board.pieces; the difference is its index, which also indexes the
    // starts from PieceStarts, since both follow the board's order.
    return static_cast<std::size_t>(piece - board.pieces.data());
}

} // namespace

RunPlan MakeBoardPlan(const Board& board, std::uint32_t totalSectors, const std::vector<PieceImage>& images,
                      const TargetCheck& canWrite) {
    RunPlan plan;
    StepPlan& step = plan.steps.emplace_back();
    step.step = ImageStep::pieces;
    const auto refuse = [&](const char16_t* message, std::string why) {
        // Drops the chunks that earlier images added, so a refused plan has no areas; the refusal
        // is not marked for a range shown.
        step.areas.clear();
        step.refusal = StepRefusal{message, false, std::move(why)};
        return plan;
    };
    // A largest size of 0 sets no limit.
    if (board.largestCardSectors != 0 && totalSectors > board.largestCardSectors)
        return refuse(kCheckPartitionAndFileSize, "board check: the card has " + std::to_string(totalSectors) +
                                                      " sectors; board " + board.name + " takes cards of at most " +
                                                      std::to_string(board.largestCardSectors));
    const std::vector<std::int64_t> starts = PieceStarts(board, totalSectors);
    // Every slot on this card, apart from the others: those counted from
    // the card's end meet the others only on a card of a given size.
    for (std::size_t i = 0; i < board.pieces.size(); ++i) {
        const BoardPiece& piece = board.pieces[i];
        // A slot must lie wholly within sectors 0 to totalSectors: on a card of 100, a slot of 8
        // starting at 95 would end at 103 and is refused.
        if (starts[i] < 0 || starts[i] + static_cast<std::int64_t>(piece.slotSectors) > std::int64_t{totalSectors})
            return refuse(kCheckPartitionAndFileSize, "board check: the slot of " + Named(board, piece) + ", " +
                                                          Sectors(starts[i], piece.slotSectors) +
                                                          ", does not lie on the card's " +
                                                          std::to_string(totalSectors) + " sectors");
        // Each pair is checked once, as half-open ranges: slots at [10,14) and [14,20) touch but
        // do not overlap.
        for (std::size_t j = 0; j < i; ++j)
            if (starts[i] < starts[j] + static_cast<std::int64_t>(board.pieces[j].slotSectors) &&
                starts[j] < starts[i] + static_cast<std::int64_t>(piece.slotSectors))
                return refuse(kCheckPartitionAndFileSize, "board check: on this card the slot of " +
                                                              Named(board, piece) + " overlaps that of \"" +
                                                              board.pieces[j].name + "\"");
    }
    for (const PieceImage& image : images) {
        const BoardPiece& piece = *image.piece;
        // The start is cast to unsigned only after the checks above showed that every start lies
        // on the card.
        const std::uint64_t first = static_cast<std::uint64_t>(starts[IndexOf(board, image.piece)]);
        // A checksum takes the slot's last bytes, which the image must leave.
        const std::uint64_t slotBytes = piece.slotSectors * kSectorSize -
                                        (piece.transform == BoardPiece::Transform::bl1Checksum ? kBl1ChecksumBytes : 0);
        if (image.length == 0)
            return refuse(kCanNotReadFile, "piece check: the image of " + Named(board, piece) + " is empty");
        if (image.length > slotBytes)
            return refuse(kCheckPartitionAndFileSize, "piece check: the image of " + Named(board, piece) + " is " +
                                                          std::to_string(image.length) + " bytes; its slot, " +
                                                          Sectors(static_cast<std::int64_t>(first), piece.slotSectors) + ", holds " +
                                                          std::to_string(slotBytes) + " of image");
        // A checksum in the slot's last bytes covers the whole slot, in one
        // transfer.
        const bool wholeSlot = piece.fillSlot || piece.transform == BoardPiece::Transform::bl1Checksum;
        // The checksum is made over the whole slot in one buffer, so the slot may not exceed one
        // transfer.
        if (piece.transform == BoardPiece::Transform::bl1Checksum && piece.slotSectors > kChunkSectors)
            return refuse(kCheckPartitionAndFileSize, "piece check: the checksum of " + Named(board, piece) +
                                                          " covers a slot larger than one transfer of " +
                                                          std::to_string(kChunkSectors) + " sectors");
        // Otherwise only the sectors the image reaches are written: 1025 bytes take 3 sectors.
        const std::uint64_t sectors = wholeSlot ? piece.slotSectors : (image.length + kSectorSize - 1) / kSectorSize;
        if (!canWrite(static_cast<std::uint32_t>(first), sectors))
            return refuse(kCanNotWriteImageFile, "card check: " + Sectors(static_cast<std::int64_t>(first), sectors) + " of " + Named(board, piece) +
                                                     " lie on a disk or in a part of the card that cannot be written "
                                                     "now (the system's disk, a file system in use, or a read-only card)");
        // The chunk areas keep the piece name's c_str, which points into the board, so the board
        // must outlive the plan.
        AddChunks(step.areas, CardArea::piece, static_cast<std::uint32_t>(first), sectors, image.length, piece.name.c_str());
    }
    // Every image that passes adds chunks, so this is refused only when no image is given at all.
    if (step.areas.empty())
        return refuse(kCanNotReadFile, "piece check: no piece of board " + board.name + " is given an image");
    return plan;
}

} // namespace engine
