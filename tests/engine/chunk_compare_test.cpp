// The piecewise comparison of a chunk: where a difference lies decides which
// pieces count as compared, and the step may read behind it only up to there.
#include "engine/chunk_compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

using engine::ChunkCompare;

namespace {

constexpr std::size_t kPiece = ChunkCompare::kPieceBytes;
constexpr std::size_t kChunk = 8 * kPiece;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

TEST(ChunkCompare, PiecesBeforeADifferenceCompareEqualAndNothingAfterItDoes) {
    struct Case {
        std::size_t bytes;
        std::size_t flipped;  // the byte that differs, or kNone
    };
    const Case cases[] = {
        {kChunk, kNone},
        {kChunk, 0},
        {kChunk, 3 * kPiece + 17},       // inside the fourth piece
        {kChunk, 4 * kPiece},            // the first byte of the fifth piece
        {kChunk, kChunk - 1},            // the very last byte
        {kPiece + 5, kNone},             // a length that is no whole number of pieces
        {kPiece + 5, kPiece + 4},
    };
    const std::vector<unsigned char> written(kChunk, 0xA5);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes, byte " << c.flipped << " differs");
        std::vector<unsigned char> readBack = written;
        if (c.flipped != kNone)
            readBack[c.flipped] ^= 0x01;
        ChunkCompare compare(written.data(), readBack.data(), c.bytes);
        compare.ReadBackUpTo(c.bytes);
        for (std::size_t end = kPiece; end < c.bytes + kPiece; end += kPiece)
            EXPECT_EQ(compare.ComparedUpTo(end), c.flipped == kNone || end <= c.flipped / kPiece * kPiece)
                << "first " << end << " bytes";
        EXPECT_EQ(compare.Equal(), c.flipped == kNone);
    }
}

// The card's bytes arrive a piece at a time: a piece is compared only once
// it has arrived, never while it still holds what was there before.
TEST(ChunkCompare, APieceIsComparedOnlyOnceTheCardDeliveredIt) {
    const std::vector<unsigned char> written(kChunk, 0x3C);
    std::vector<unsigned char> readBack(kChunk, 0x00);  // an earlier chunk's bytes, say
    ChunkCompare compare(written.data(), readBack.data(), kChunk);
    for (std::size_t end = kPiece; end <= kChunk; end += kPiece) {
        std::fill(readBack.begin() + static_cast<std::ptrdiff_t>(end - kPiece),
                  readBack.begin() + static_cast<std::ptrdiff_t>(end), 0x3C);
        compare.ReadBackUpTo(end);
        EXPECT_TRUE(compare.ComparedUpTo(end)) << "first " << end << " bytes";
    }
    EXPECT_TRUE(compare.Equal());
}

// A step that leaves early (an exception from the image read) stops the
// helper without waiting for the rest of the chunk to be compared.
TEST(ChunkCompare, LeavingEarlyStopsTheHelper) {
    const std::vector<unsigned char> written(kChunk, 1), readBack(kChunk, 1);
    for (int i = 0; i < 50; ++i)
        ChunkCompare compare(written.data(), readBack.data(), kChunk);
}

} // namespace
