// Boards from the command line, run as the program on card image files:
// "strovane boards" lists every built-in board and its pieces; each built-in
// board's pieces land at the sectors its document gives (written here from
// the documents' own numbers, not from the board files), the dry run prints
// those places, verify compares them, and nothing else on the card changes;
// a board file's faults and a piece too large are refused with nothing
// written.
#include "cli/card_files.h"

#include "platform/hash/sha256.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

using namespace cli_test;

constexpr std::uint64_t kCardSectors = 131072;  // a 64 MiB card
constexpr std::uint8_t kOld = 0xA5;

struct DocumentedPiece {
    const char* name;
    std::uint64_t sector;  // where the board's document puts it
    std::size_t bytes;     // the image the test writes there
    // Bytes of its first sector the card keeps (its partition table).
    std::size_t keepFirst = 0, keepEnd = 0;
};

struct DocumentedBoard {
    const char* name;
    std::vector<DocumentedPiece> pieces;
};

// The documents' numbers: sunxi.rst "bs=1k seek=8" and "seek=128";
// rockchip.rst "seek=64" and "seek=16384"; imx8mm_evk.rst "bs=1024 seek=33";
// imx8mp_evk.rst "bs=1K seek=32"; README.odroid's SD column 1, 31, 63, 2111;
// odroid-n2.rst "bs=1 count=444" then "bs=512 skip=1 seek=1".
const DocumentedBoard kBoards[] = {
    {"allwinner", {{"u-boot-sunxi-with-spl.bin", 8 * 2, 600000}}},
    {"allwinner-128k", {{"u-boot-sunxi-with-spl.bin", 128 * 2, 600000}}},
    {"rockchip", {{"idbloader.img", 64, 200000}, {"u-boot.itb", 16384, 1200000}}},
    {"rockchip-combined", {{"u-boot-rockchip.bin", 64, 9000000}}},
    {"imx8mm", {{"flash.bin", 33 * 2, 1500000}}},
    {"imx8mp", {{"flash.bin", 32 * 2, 1500000}}},
    {"odroid-x2", {{"bl1", 1, 15360}, {"bl2", 31, 14336}, {"u-boot", 63, 500000}, {"tzsw", 2111, 160000}}},
    {"amlogic", {{"u-boot.bin.sd.bin", 0, 1200000, 444, 512}}},
};

void MakeOldCard(const std::string& path) {
    std::vector<char> old(kCardSectors * 512, static_cast<char>(kOld));
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(old.data(), static_cast<std::streamsize>(old.size()));
}

std::vector<std::string> PieceArgs(const DocumentedBoard& board, const TempFolder& folder) {
    std::vector<std::string> args{"--drive", "E=card.img", "--board", board.name};
    for (const DocumentedPiece& piece : board.pieces)
        args.insert(args.end(), {"--piece", std::string(piece.name) + "=" + folder.Path(piece.name)});
    return args;
}

TEST(Boards, TheListNamesEveryBoardAndItsPiecesWhereTheyGo) {
    TempFolder folder;
    const ProgramRun list = RunCommand("boards", {}, folder.Path(""));
    ASSERT_EQ(list.status, 0) << list.err;
    const std::vector<std::string> lines = Lines(list.out);
    for (const DocumentedBoard& board : kBoards) {
        SCOPED_TRACE(board.name);
        const auto named = std::find_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.starts_with(std::string(board.name) + "  "); });
        ASSERT_NE(named, lines.end());
        for (std::size_t i = 0; i < board.pieces.size(); ++i)
            EXPECT_TRUE(named[static_cast<std::ptrdiff_t>(i) + 1].starts_with(
                "  " + std::string(board.pieces[i].name) + "  sector " + std::to_string(board.pieces[i].sector) + "  "))
                << named[static_cast<std::ptrdiff_t>(i) + 1];
    }
    // The window's own layout, with its choices at start: eFuse 2 sectors,
    // BL1 16, a 1024-sector bootloader partition and 32 above it, 8192 for
    // the kernel.
    const auto window = std::find(lines.begin(), lines.end(),
                                  "window  the window's layout: BL1 with its checksum, BL2 and the kernel counted back "
                                  "from the card's end");
    ASSERT_NE(window, lines.end()) << list.out;
    EXPECT_EQ(std::vector<std::string>(window + 1, window + 4),
              (std::vector<std::string>{"  bl1  18 sectors from the end  at most 16 sectors (8192 bytes)",
                                        "  bl2  1074 sectors from the end  at most 1056 sectors (540672 bytes)",
                                        "  kernel  9266 sectors from the end  at most 8192 sectors (4194304 bytes)"}));
}

TEST(Boards, EachBuiltInBoardPutsItsPiecesWhereItsDocumentSays) {
    for (const DocumentedBoard& board : kBoards) {
        SCOPED_TRACE(board.name);
        TempFolder folder;
        MakeOldCard(folder.Path("card.img"));
        std::uint32_t seed = 1;
        for (const DocumentedPiece& piece : board.pieces)
            MakeImage(folder.Path(piece.name), piece.bytes, seed++);
        const std::vector<std::string> args = PieceArgs(board, folder);

        const ProgramRun plan = RunFuse([&] { auto a = args; a.push_back("--dry-run"); return a; }(), folder.Path(""));
        ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
        const ProgramRun fused = RunFuse(args, folder.Path(""));
        ASSERT_EQ(fused.status, 0) << fused.out << fused.err;
        EXPECT_NE(fused.err.find("NOTICE: Fusing image done"), std::string::npos);

        std::vector<std::uint8_t> expected(kCardSectors * 512, kOld);
        for (const DocumentedPiece& piece : board.pieces) {
            const std::vector<std::uint8_t> bytes = ReadAll(folder.Path(piece.name));
            const std::size_t at = piece.sector * 512;
            std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<std::ptrdiff_t>(at));
            // The last sector's bytes past the image are zeros.
            const std::size_t end = (at + bytes.size() + 511) / 512 * 512;
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(at + bytes.size()),
                      expected.begin() + static_cast<std::ptrdiff_t>(end), 0);
            std::fill(expected.begin() + static_cast<std::ptrdiff_t>(at + piece.keepFirst),
                      expected.begin() + static_cast<std::ptrdiff_t>(at + piece.keepEnd), kOld);
            const std::string place = std::string(piece.name) + ": sectors " + std::to_string(piece.sector) + " to " +
                                      std::to_string(end / 512 - 1);
            EXPECT_NE(plan.out.find(place), std::string::npos) << plan.out;
            EXPECT_NE(fused.out.find(std::string(piece.name) + ": " + std::to_string(piece.sector) + " to "),
                      std::string::npos)
                << fused.out;
        }
        EXPECT_TRUE(ReadAll(folder.Path("card.img")) == expected) << "the card differs from the documented places";

        const ProgramRun verify = RunCommand("verify", args, folder.Path(""));
        EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
    }
}

TEST(Boards, SeveralCardsAtOnceEachGetTheBoardsPieces) {
    const DocumentedBoard& board = kBoards[2];  // rockchip
    TempFolder folder;
    MakeOldCard(folder.Path("card.img"));
    MakeOldCard(folder.Path("second.img"));
    std::uint32_t seed = 1;
    for (const DocumentedPiece& piece : board.pieces)
        MakeImage(folder.Path(piece.name), piece.bytes, seed++);
    std::vector<std::string> args = PieceArgs(board, folder);
    args.insert(args.end(), {"--drive", "F=second.img", "--card", "E", "--card", "F"});
    const ProgramRun run = RunFuse(args, folder.Path(""));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(ReadAll(folder.Path("card.img")) == ReadAll(folder.Path("second.img")));
    for (const DocumentedPiece& piece : board.pieces)
        EXPECT_TRUE(ReadRange(folder.Path("second.img"), piece.sector * 512, piece.bytes) == ReadAll(folder.Path(piece.name)))
            << piece.name;
}

// The probe goes first, and the record names each piece as an image, with
// the digest of its bytes as read back, and each piece's area by the piece.
TEST(Boards, ProbeAndRecordGoWithABoard) {
    const DocumentedBoard& board = kBoards[2];  // rockchip
    TempFolder folder;
    MakeOldCard(folder.Path("card.img"));
    std::uint32_t seed = 1;
    for (const DocumentedPiece& piece : board.pieces)
        MakeImage(folder.Path(piece.name), piece.bytes, seed++);
    std::vector<std::string> args = PieceArgs(board, folder);
    args.insert(args.end(), {"--probe", "--record", "cards.jsonl"});
    const ProgramRun run = RunFuse(args, folder.Path(""));
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("E: capacity ok (131072 sectors)"), std::string::npos) << run.out;
    std::ifstream lines(folder.Path("cards.jsonl"));
    std::string first, last;
    std::getline(lines, first);
    std::getline(lines, last);
    const nlohmann::json record = nlohmann::json::parse(last);
    EXPECT_EQ(record.at("result"), "done");
    ASSERT_EQ(record.at("images").size(), board.pieces.size());
    for (std::size_t i = 0; i < board.pieces.size(); ++i) {
        const nlohmann::json& image = record.at("images").at(i);
        EXPECT_EQ(image.at("image"), board.pieces[i].name);
        EXPECT_EQ(image.at("sha256"), *platform::hash::FileSha256(folder.Path(board.pieces[i].name)));
        EXPECT_EQ(record.at("areas").at(i).at("area"), board.pieces[i].name);
        EXPECT_EQ(record.at("areas").at(i).at("first"), board.pieces[i].sector);
    }
}

// A board takes cards of any size its file allows: the window's 4 GiB is
// its own layout's limit, not a board's.
TEST(Boards, ABoardTakesCardsLargerThanFourGiB) {
    TempFolder folder;
    MakeSparseCard(folder.Path("card.img"), 5ull << 21);  // 5 GiB
    MakeImage(folder.Path("flash.bin"), 100000, 1);
    const ProgramRun run =
        RunFuse({"--drive", "E=card.img", "--board", "imx8mp", "--piece", "flash.bin=flash.bin"}, folder.Path(""));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(ReadRange(folder.Path("card.img"), 64 * 512, 100000) == ReadAll(folder.Path("flash.bin")));
}

// A piece whose bytes the card holds changed (here the partition table kept
// in sector 0) is recorded with its file's own digest, which is what an
// operator compares.
TEST(Boards, TheRecordGivesATransformedPieceItsFilesDigest) {
    TempFolder folder;
    MakeOldCard(folder.Path("card.img"));
    MakeImage(folder.Path("fip.bin"), 700000, 9);
    const ProgramRun run = RunFuse({"--drive", "E=card.img", "--board", "amlogic", "--piece", "u-boot.bin.sd.bin=fip.bin",
                                    "--record", "cards.jsonl"},
                                   folder.Path(""));
    ASSERT_EQ(run.status, 0) << run.err;
    std::ifstream lines(folder.Path("cards.jsonl"));
    std::string first, last;
    std::getline(lines, first);
    std::getline(lines, last);
    EXPECT_EQ(nlohmann::json::parse(last).at("images").at(0).at("sha256"), *platform::hash::FileSha256(folder.Path("fip.bin")));
}

TEST(Boards, ABadBoardFileOrPieceIsRefusedWithNothingWritten) {
    const std::string head = "name = \"mine\"\ndescription = \"my board\"\ndocument = \"my notes\"\n";
    const struct {
        const char* name;
        std::string boardFile;        // empty: the built-in rockchip board
        std::size_t pieceBytes;
        int status;
        const char* why;
    } kCases[] = {
        {"a board file that does not parse", head + "[[piece]\n", 100, 2, "my.toml line 4: the file does not parse"},
        {"an unknown transform",
         head + "[[piece]]\nname = \"p\"\nsector = 64\nslot_sectors = 8\ntransform = \"xor\"\n", 100, 2,
         "my.toml line 8: unknown transform \"xor\""},
        {"pieces that overlap",
         head + "[[piece]]\nname = \"p\"\nsector = 64\nslot_sectors = 8\n[[piece]]\nname = \"q\"\nsector = 70\nslot_sectors = 8\n",
         100, 2, "my.toml line 8: the slot of piece \"q\" overlaps that of \"p\""},
        {"a place past the card's end", head + "[[piece]]\nname = \"p\"\nsector = 200000\nslot_sectors = 8\n", 100, 1,
         "board check: the slot of piece \"p\" (board file my.toml line 4), sectors 200000 to 200007, does not lie on the card"},
        {"a piece larger than its slot", head + "[[piece]]\nname = \"p\"\nsector = 64\nslot_sectors = 8\n", 4097, 1,
         "piece check: the image of piece \"p\" (board file my.toml line 4) is 4097 bytes; its slot, sectors 64 to 71, holds "
         "4096 of image"},
        {"an image over its slot's checksum",
         head + "[[piece]]\nname = \"p\"\nsector = 64\nslot_sectors = 8\ntransform = \"bl1-checksum\"\n", 4093, 1,
         "is 4093 bytes; its slot, sectors 64 to 71, holds 4092 of image"},
        {"a card larger than the board takes",
         "largest_card_sectors = 65536\n" + head + "[[piece]]\nname = \"p\"\nsector = 64\nslot_sectors = 8\n", 100, 1,
         "drive check: the card has 131072 sectors (64 MiB); board mine takes cards of at most 65536 sectors (32 MiB)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        MakeOldCard(folder.Path("card.img"));
        std::ofstream(folder.Path("my.toml")) << c.boardFile;
        MakeImage(folder.Path("p.bin"), c.pieceBytes, 3);
        const ProgramRun run =
            RunFuse({"--drive", "E=card.img", "--board", "my.toml", "--piece", "p=p.bin"}, folder.Path(""));
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("done"), std::string::npos) << run.err;
        std::vector<std::uint8_t> old(kCardSectors * 512, kOld);
        EXPECT_TRUE(ReadAll(folder.Path("card.img")) == old) << "the card was written";
    }
}

} // namespace
