// Board files on their own, on both systems: every built-in board reads,
// and each fault of a board file is refused with the file's name and the
// line it lies on.
#include "device/board_files.h"
#include "engine/board_places.h"
#include "platform/boards/board_file.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string kHead = "name = \"test\"\n"                 // 1
                          "description = \"a test board\"\n"  // 2
                          "document = \"none\"\n";            // 3

TEST(BoardFile, EveryBuiltInBoardReadsWithItsPiecesInPlace) {
    const std::vector<engine::Board> boards = device::BuiltInBoards();
    std::vector<std::string> names;
    for (const engine::Board& board : boards) {
        names.push_back(board.name);
        EXPECT_FALSE(board.document.empty()) << board.name;
        EXPECT_FALSE(board.pieces.empty()) << board.name;
    }
    // The names are checked in the order BuiltInBoards returns them.
    EXPECT_EQ(names, (std::vector<std::string>{"allwinner", "allwinner-128k", "amlogic", "imx8mm", "imx8mp",
                                               "odroid-x2", "rockchip", "rockchip-combined", "window"}));
}

TEST(BoardFile, PlacesSlotsAndTransformsAreRead) {
    engine::Board board;
    const std::string text = kHead + "largest_card_sectors = 8388608\n"
                                     "[[piece]]\nname = \"a\"\nsector = 1\nslot_sectors = 30\n"
                                     "[[piece]]\nname = \"b\"\nafter = \"a\"\nslot_sectors = 2\nfill_slot = true\n"
                                     "[[piece]]\nname = \"c\"\nfrom_end = 100\nslot_sectors = 16\ntransform = \"bl1-checksum\"\n";
    ASSERT_EQ(platform::boards::ReadBoardFile(text, "t.toml", board), "");
    EXPECT_EQ(board.largestCardSectors, 8388608u);
    ASSERT_EQ(board.pieces.size(), 3u);
    EXPECT_EQ(board.pieces[1].place, engine::BoardPiece::Place::after);
    EXPECT_TRUE(board.pieces[1].fillSlot);
    EXPECT_EQ(board.pieces[2].place, engine::BoardPiece::Place::fromEnd);
    EXPECT_EQ(board.pieces[2].transform, engine::BoardPiece::Transform::bl1Checksum);
    EXPECT_EQ(board.pieces[2].line, 14u);
}

// A layout counted back from the card's end whose sizes are a run's choices:
// sums of settings place each piece below the one above it.
TEST(BoardFile, SettingsPlacePiecesAndARunMayChooseThem) {
    engine::Board board;
    const std::string text = kHead + "[settings]\nreserve = 2\nfirst = 16\nsecond = 1024\n"
                                     "[[piece]]\nname = \"a\"\nfrom_end = [\"reserve\", \"first\"]\nslot_sectors = \"first\"\n"
                                     "[[piece]]\nname = \"b\"\nbelow = \"a\"\nslot_sectors = [\"second\", 32]\n"
                                     "[[piece]]\nname = \"c\"\nsector = 4\nslot_sectors = 4\n";
    ASSERT_EQ(platform::boards::ReadBoardFile(text, "t.toml", board), "");
    // Piece a's from_end is 2 + 16 = 18, so it starts at 9982 and its 16 sectors stop 2 short of
    // the end. Piece b's slot is 1024 + 32 = 1056, so it starts 1056 below a. Piece c stays at
    // sector 4.
    EXPECT_EQ(engine::PieceStarts(board, 10000), (std::vector<std::int64_t>{10000 - 18, 10000 - 18 - 1056, 4}));
    // The chosen reserve of 4 makes a's from_end 20. The chosen second of 2048 makes b's slot 2048
    // + 32 = 2080. The first setting keeps its value of 16.
    const engine::Board chosen = engine::SettingsApplied(board, {{"reserve", 4}, {"second", 2048}});
    EXPECT_EQ(chosen.pieces[1].slotSectors, 2080u);
    EXPECT_EQ(engine::PieceStarts(chosen, 10000), (std::vector<std::int64_t>{10000 - 20, 10000 - 20 - 2080, 4}));
    // On a card too small the places fall below sector 0 rather than wrap.
    EXPECT_LT(engine::PieceStarts(chosen, 100)[1], 0);
}

TEST(BoardFile, EachFaultIsRefusedWithItsLine) {
    const struct {
        const char* name;
        std::string text, fault;
    } kCases[] = {
        {"does not parse", kHead + "[[piece]\n", "t.toml line 4: the file does not parse"},
        {"unknown key", kHead + "colour = \"red\"\n", "t.toml line 4: unknown key \"colour\""},
        {"no pieces", kHead, "t.toml line 1: the board has no [[piece]]"},
        {"no name", "description = \"x\"\ndocument = \"y\"\n[[piece]]\nname = \"a\"\nsector = 1\nslot_sectors = 1\n",
         "\"name\" must be a text that is not empty"},
        {"two places", kHead + "[[piece]]\nname = \"a\"\nsector = 1\nfrom_end = 9\nslot_sectors = 1\n",
         "t.toml line 4: piece \"a\" needs exactly one of sector, from_end, after and below"},
        {"after a piece it does not have", kHead + "[[piece]]\nname = \"a\"\nafter = \"z\"\nslot_sectors = 1\n",
         "t.toml line 6: piece \"a\" follows \"z\", which is not a piece above it"},
        {"no slot", kHead + "[[piece]]\nname = \"a\"\nsector = 1\n", "\"slot_sectors\" must be a whole number of sectors above 0"},
        {"negative sector", kHead + "[[piece]]\nname = \"a\"\nsector = -1\nslot_sectors = 1\n",
         "t.toml line 6: \"sector\" must be a whole number of sectors"},
        {"unknown transform", kHead + "[[piece]]\nname = \"a\"\nsector = 1\nslot_sectors = 1\ntransform = \"rot13\"\n",
         "t.toml line 8: unknown transform \"rot13\""},
        {"overlapping pieces",
         kHead + "[[piece]]\nname = \"a\"\nsector = 1\nslot_sectors = 40\n[[piece]]\nname = \"b\"\nsector = 31\nslot_sectors = 2\n",
         "t.toml line 8: the slot of piece \"b\" overlaps that of \"a\""},
        {"a piece twice", kHead + "[[piece]]\nname = \"a\"\nsector = 1\nslot_sectors = 1\n[[piece]]\nname = \"a\"\nsector = 9\nslot_sectors = 1\n",
         "t.toml line 8: a second piece is named \"a\""},
        {"kept bytes without their transform",
         kHead + "[[piece]]\nname = \"a\"\nsector = 0\nslot_sectors = 8\nkeep_bytes = [444, 512]\n",
         "t.toml line 8: \"keep_bytes\" goes only with transform = \"keep-partition-table\""},
        {"kept bytes past the sector",
         kHead + "[[piece]]\nname = \"a\"\nsector = 0\nslot_sectors = 8\ntransform = \"keep-partition-table\"\n"
                 "keep_bytes = [446, 513]\n",
         "t.toml line 9: \"keep_bytes\" must be [FIRST, END] with 0 <= FIRST < END <= 512"},
        {"kept bytes away from sector 0",
         kHead + "[[piece]]\nname = \"a\"\nsector = 1\nslot_sectors = 8\ntransform = \"keep-partition-table\"\n"
                 "keep_bytes = [444, 512]\n",
         "t.toml line 4: piece \"a\": keep-partition-table keeps bytes of sector 0"},
        {"a sector that is no whole number", kHead + "[[piece]]\nname = \"a\"\nsector = true\nslot_sectors = 8\n",
         "t.toml line 6: \"sector\" must be a whole number of sectors"},
        {"pieces not written as tables", kHead + "piece = 3\n", "t.toml line 4: \"piece\" must be written as [[piece]] tables"},
        {"a slot larger than its place from the end",
         kHead + "[[piece]]\nname = \"a\"\nfrom_end = 4\nslot_sectors = 8\n", "does not fit 4 sectors from the card's end"},
        {"a sum naming no setting", kHead + "[settings]\nx = 4\n[[piece]]\nname = \"a\"\nsector = [1, \"y\"]\nslot_sectors = 8\n",
         "t.toml line 8: \"y\" is not one of the board's [settings]"},
        {"a setting that is no number", kHead + "[settings]\nx = \"four\"\n[[piece]]\nname = \"a\"\nsector = 1\nslot_sectors = 8\n",
         "t.toml line 5: setting \"x\" must be a whole number of sectors"},
        {"a slot that adds up to nothing", kHead + "[settings]\nx = 0\n[[piece]]\nname = \"a\"\nsector = 1\nslot_sectors = \"x\"\n",
         "t.toml line 9: \"slot_sectors\" must be a whole number of sectors above 0"},
        {"below a piece it does not have", kHead + "[[piece]]\nname = \"a\"\nbelow = \"z\"\nslot_sectors = 1\n",
         "t.toml line 6: piece \"a\" lies below \"z\", which is not a piece above it"},
        {"a sum past any card", kHead + "[[piece]]\nname = \"a\"\nsector = [281474976710656, 1]\nslot_sectors = 1\n",
         "t.toml line 6: \"sector\" must be a whole number of sectors and at most 2^48"},
        {"below the card's first sector",
         kHead + "[[piece]]\nname = \"a\"\nsector = 4\nslot_sectors = 4\n[[piece]]\nname = \"b\"\nbelow = \"a\"\nslot_sectors = 8\n",
         "t.toml line 8: the slot of piece \"b\" would begin before sector 0"},
    };
    for (const auto& c : kCases) {
        engine::Board board;
        const std::string why = platform::boards::ReadBoardFile(c.text, "t.toml", board);
        // When the fault names its own line, the whole text must follow "board file " directly. A
        // fault without a line, such as the missing name or slot, only needs "board file t.toml"
        // somewhere in the result.
        EXPECT_NE(why.find("board file " + (c.fault.starts_with("t.toml") ? c.fault : "t.toml")), std::string::npos)
            << c.name << ": " << why;
        EXPECT_NE(why.find(c.fault), std::string::npos) << c.name << ": " << why;
    }
}

} // namespace
