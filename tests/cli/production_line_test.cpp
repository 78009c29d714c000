// The production line from the command line, run as a program on sparse card
// image files: a dry run prints the plan or the very refusal of the real run
// and writes nothing; verify tells each area of a fused card ok or where it
// first differs; several cards are fused at once, one failing alone.
#include "cli/card_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace {

using namespace cli_test;

// 131072 sectors of 512 bytes each; the dry run's drive check prints this count against the limit
// of 8388608.
constexpr std::uint64_t kCardSectors = 131072;  // 64 MiB
// 9437184 + 12345 = 9449529 bytes. Its two chunks of 16384 sectors hold 32768 × 512 = 16777216
// bytes, which leaves 16777216 − 9449529 = 7327687 bytes of zero fill, as the dry run prints.
constexpr std::size_t kRootfsBytes = 9 * 1048576 + 12345;

// The card starts out all zero, so any sector that a run writes from an image shows up here as a
// nonzero byte.
bool AllZero(const std::string& path) {
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// A folder with the images and a card of kCardSectors.
struct Bench {
    Bench() {
        MakeImage(folder.Path("u-boot.bin"), 300000, 1);
        MakeImage(folder.Path("zImage"), 2000000, 2);
        MakeImage(folder.Path("big-zImage"), 5 * 1048576, 4);
        MakeImage(folder.Path("rootfs.img"), kRootfsBytes, 3);
        MakeSparseCard(folder.Path("card.img"), kCardSectors);
    }
    TempFolder folder;
};

// The start sector 2048 is where the rootfs area begins in every default plan below.
const std::vector<std::string> kImages{"--bootloader", "u-boot.bin", "--kernel", "zImage", "--rootfs", "rootfs.img",
                                       "--start-sector", "2048"};

// The head is taken by value and the tail is appended to it. A call without a tail gets the full
// set of default images.
std::vector<std::string> Args(std::vector<std::string> head, const std::vector<std::string>& tail = kImages) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

TEST(DryRun, PrintsThePlanOfTheRunAndWritesNothing) {
    Bench b;
    const ProgramRun run = RunFuse(Args({"--drive", "E=card.img", "--dry-run"}), b.folder.Path(""));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // The line naming the card, then the plan.
    std::vector<std::string> lines = Lines(run.out);
    // One line names the card, and eleven lines make up the plan: the dry-run line, the drive
    // check, four areas each followed by its checks line, and the summary.
    ASSERT_EQ(lines.size(), 12u) << run.out;
    // Only the start and the card's file name are pinned. The rest of this line is left free.
    EXPECT_TRUE(lines[0].starts_with("card: E:  ") && lines[0].find("card.img  disk ") != std::string::npos) << lines[0];
    // After the card line is dropped, each area's line sits at an even index, and the checks line
    // for that area follows at the next odd index.
    lines.erase(lines.begin());
    EXPECT_EQ(lines[0], "dry run on drive E: nothing is written");
    EXPECT_EQ(lines[1], "drive check passed: a card of 131072 sectors (at most 8388608)");
    // Sectors 131054 to 131069 are 16 sectors, or 8192 bytes, and 8188 of them come from the
    // image. The checksum value itself is not pinned.
    EXPECT_TRUE(lines[2].starts_with("BL1: sectors 131054 to 131069: 8188 bytes of image, checksum 0x")) << lines[2];
    // Sectors 129998 to 131053 are 1056 sectors, or 540672 bytes: 300000 bytes of image and 240672
    // bytes of fill.
    EXPECT_EQ(lines[4], "BL2: sectors 129998 to 131053: 300000 bytes of image, 240672 bytes of zero fill");
    // Sectors 121806 to 125712 are 3907 sectors, or 2000384 bytes, so the 2000000-byte kernel
    // needs 384 bytes of fill.
    EXPECT_EQ(lines[6], "kernel: sectors 121806 to 125712: 2000000 bytes of image, 384 bytes of zero fill");
    EXPECT_EQ(lines[8], "rootfs: sectors 2048 to 34815 in 2 chunks of 16384 sectors: 9449529 bytes of image, "
                        "7327687 bytes of zero fill");
    for (std::size_t area : {3u, 5u, 7u, 9u})
        EXPECT_TRUE(lines[area].starts_with("  checks passed: ")) << lines[area];
    // 16 + 1056 + 3907 + 32768 = 37747 sectors, the sum of the four areas above.
    EXPECT_EQ(lines[10], "the run would start and write 37747 sectors in 4 areas");
    EXPECT_TRUE(AllZero(b.folder.Path("card.img")));
}

// Each refusal is run twice, once as a dry run on card.img and once for real on real.img. Both
// runs must end with the same status and the same standard error.
TEST(DryRun, GivesTheRefusalOfTheRealRun) {
    struct Case {
        const char* name;
        std::vector<std::string> args;  // besides --drive T=...
        int status;
    };
    // Status 1 marks a layout or card refusal. Status 2 marks the image that does not open. The
    // rootfs case starts at 120000 and needs 32768 sectors, which runs past the card's 131072.
    const Case table[] = {
        {"kernel past its partition", {"--bootloader", "u-boot.bin", "--kernel", "big-zImage"}, 1},
        {"kernel partition 0", {"--kernel", "zImage", "--kernel-part", "0"}, 1},
        {"rootfs past the card's end", {"--kernel", "zImage", "--rootfs", "rootfs.img", "--start-sector", "120000"}, 1},
        {"letter without a card", {"--card", "U", "--kernel", "zImage"}, 1},
        {"an image that does not open", {"--kernel", "no-such-zImage"}, 2},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        Bench b;
        // Each case builds a fresh bench and a fresh real.img, so no case sees another case's
        // writes.
        MakeSparseCard(b.folder.Path("real.img"), kCardSectors);
        const ProgramRun dry = RunFuse(Args({"--drive", "T=card.img", "--dry-run"}, c.args), b.folder.Path(""));
        const ProgramRun real = RunFuse(Args({"--drive", "T=real.img"}, c.args), b.folder.Path(""));
        EXPECT_EQ(dry.status, c.status);
        EXPECT_EQ(dry.status, real.status);
        EXPECT_EQ(dry.err, real.err);
        // A refused dry run stops before it prints its "dry run" line.
        EXPECT_EQ(dry.out.find("dry run"), std::string::npos) << dry.out;
        EXPECT_TRUE(AllZero(b.folder.Path("card.img")));
    }
}

TEST(DryRun, AndVerifyWriteNoSettingsFile) {
    Bench b;
    for (const char* command : {"fuse", "verify"}) {
        std::vector<std::string> args{"--drive", "E=card.img", "--kernel", "zImage", "--save-settings", "s.dat"};
        // Only fuse takes --dry-run. Verify gets the same arguments without it and must refuse
        // --save-settings all the same.
        if (std::string(command) == "fuse")
            args.push_back("--dry-run");
        const ProgramRun run = RunCommand(command, args, b.folder.Path(""));
        // Status 2 is the same status this file expects for the other argument refusals.
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_NE(run.err.find("--save-settings: not with"), std::string::npos) << run.err;
    }
}

// Standard output without the line naming the card.
std::string AreaLines(const ProgramRun& run) {
    // The card line is dropped because only part of its text is fixed.
    std::string lines;
    for (const std::string& line : Lines(run.out))
        if (!line.starts_with("card: "))
            lines += line + "\n";
    return lines;
}

TEST(Verify, TellsEachAreaOkOrWhereItFirstDiffers) {
    Bench b;
    // The card must first be fused with the default plan so that verify has something to compare
    // against.
    ASSERT_EQ(RunFuse(Args({"--drive", "E=card.img"}), b.folder.Path("")).status, 0);
    const ProgramRun ok = RunCommand("verify", Args({"--drive", "E=card.img"}), b.folder.Path(""));
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(AreaLines(ok), "BL1: ok\nBL2: ok\nkernel: ok\nrootfs: ok\n");
    EXPECT_EQ(ok.err, "");

    // One byte of the kernel's sector 121816 flipped.
    {
        std::vector<std::uint8_t> card = ReadAll(b.folder.Path("card.img"));
        // Sector 121816 lies 10 sectors into the kernel's area, which runs from 121806 to 125712.
        // The XOR flips one bit of byte 77 in that sector.
        card[121816 * 512 + 77] ^= 0x10;
        // The whole changed image is written back over the card file.
        std::ofstream(b.folder.Path("card.img"), std::ios::binary)
            .write(reinterpret_cast<const char*>(card.data()), static_cast<std::streamsize>(card.size()));
    }
    const ProgramRun flipped = RunCommand("verify", Args({"--drive", "E=card.img"}), b.folder.Path(""));
    EXPECT_EQ(flipped.status, 1);
    // Only the kernel's area reports a difference, and the sector it names is the one that was
    // changed. Status 1 marks any difference.
    EXPECT_EQ(AreaLines(flipped), "BL1: ok\nBL2: ok\nkernel: differs from sector 121816\nrootfs: ok\n");

    // A card fused with other sizes holds nothing where these sizes put it.
    MakeSparseCard(b.folder.Path("other.img"), kCardSectors);
    // This card was fused with a 16K SRAM size, a 6M kernel partition and a rootfs starting at
    // 4096. Verify then checks it against the default sizes.
    ASSERT_EQ(RunFuse(Args({"--drive", "E=other.img", "--sram", "16K", "--kernel-part", "6M"},
                           {"--bootloader", "u-boot.bin", "--kernel", "zImage", "--rootfs", "rootfs.img",
                            "--start-sector", "4096"}),
                      b.folder.Path(""))
                  .status,
              0);
    const ProgramRun other = RunCommand("verify", Args({"--drive", "E=other.img"}), b.folder.Path(""));
    EXPECT_EQ(other.status, 1);
    // Every area differs at its very first sector. For the rootfs, sector 2048 still holds zeros
    // on this card, because its rootfs starts at 4096.
    EXPECT_EQ(AreaLines(other), "BL1: differs from sector 131054\nBL2: differs from sector 129998\n"
                         "kernel: differs from sector 121806\nrootfs: differs from sector 2048\n");
}

TEST(Verify, RefusesAsFuseDoes) {
    Bench b;
    // Verify refuses the letter U just as fuse does, with status 1 and the same drive error.
    const ProgramRun noCard = RunCommand("verify", {"--drive", "T=card.img", "--card", "U", "--kernel", "zImage"},
                                         b.folder.Path(""));
    EXPECT_EQ(noCard.status, 1);
    EXPECT_EQ(noCard.err, "ERROR: Can't read physical drive name\n");
    // A bad --sram size is an argument refusal, with status 2 and nothing printed to standard
    // output.
    const ProgramRun badSize = RunCommand("verify", {"--drive", "T=card.img", "--sram", "3K"}, b.folder.Path(""));
    EXPECT_EQ(badSize.status, 2);
    EXPECT_EQ(badSize.out, "");
}

TEST(SeveralCards, AreFusedAtOnceAndAShortOneFailsAlone) {
    Bench b;
    MakeSparseCard(b.folder.Path("f.img"), kCardSectors);
    MakeSparseCard(b.folder.Path("g.img"), kCardSectors);
    MakeSparseCard(b.folder.Path("h.img"), 32768);  // 16 MiB: the root file system's second chunk runs off it
    // This lone card is the reference that the cards fused together are compared with at the end.
    ASSERT_EQ(RunFuse(Args({"--drive", "E=card.img"}), b.folder.Path("")).status, 0);  // one card alone

    const ProgramRun run = RunFuse(Args({"--drive", "F=f.img", "--drive", "G=g.img", "--drive", "H=h.img", "--card",
                                         "F", "--card", "G", "--card", "H"}),
                                   b.folder.Path(""));
    // The status is 1 because H failed, even though F and G were fused.
    EXPECT_EQ(run.status, 1);
    const std::vector<std::string> out = Lines(run.out), err = Lines(run.err);
    ASSERT_GE(out.size(), 3u) << run.out;
    std::string hError;
    for (const std::string& line : err)
        if (line.starts_with("H: ERROR: "))
            hError = line.substr(10);
    ASSERT_FALSE(hError.empty()) << run.err;
    // The last three lines of output are the cards' results, in the order the cards were given.
    EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()),
              (std::vector<std::string>{"F: done", "G: done", "H: failed: " + hError}));
    // Each card's lines carry its letter. The bootloader range 129998 to 131069 covers the BL2 and
    // BL1 areas together.
    for (const char* line : {"F: bootloader: 129998 to 131069 on drive F", "G: kernel: 121806 to 125712 on drive G",
                             "F: rootfs:  100 %", "G: rootfs:  100 %"})
        EXPECT_NE(std::find(out.begin(), out.end(), line), out.end()) << line << "\n" << run.out;
    // H's run is refused before its first write: no range is shown for it.
    EXPECT_EQ(std::find(out.begin(), out.end(), "H: bootloader: 31694 to 32765 on drive H"), out.end()) << run.out;
    // A card's notices go to standard error with its letter in front.
    EXPECT_NE(std::find(err.begin(), err.end(), "F: NOTICE: Fusing image done"), err.end()) << run.err;

    for (const char* card : {"f.img", "g.img"}) {
        std::string where;
        // A card fused together with others must match the lone card byte for byte. The where text
        // names the first place they differ.
        EXPECT_TRUE(SameBytes(b.folder.Path("card.img"), b.folder.Path(card), &where)) << card << ": " << where;
    }
}

TEST(SeveralCards, AllTakesEveryCardLetterAndARefusedArgumentIsTheirMessage) {
    Bench b;
    MakeSparseCard(b.folder.Path("f.img"), kCardSectors);
    // A dry run: the machine's own cards, if any, are only read.
    const ProgramRun all = RunFuse({"--drive", "E=card.img", "--drive", "F=f.img", "--card", "all", "--kernel",
                                    "zImage", "--dry-run"},
                                   b.folder.Path(""));
    const std::vector<std::string> allLines = Lines(all.out);
    for (const char* line : {"E: done", "F: done"})
        EXPECT_NE(std::find(allLines.begin(), allLines.end(), line), allLines.end()) << line << "\n" << all.out;

    // With several cards, a refused argument becomes each card's failure with status 1. A single
    // card's run with the same missing image gave status 2.
    const ProgramRun missing = RunFuse({"--drive", "E=card.img", "--drive", "F=f.img", "--card", "E", "--card", "F",
                                        "--kernel", "no-such-zImage"},
                                       b.folder.Path(""));
    EXPECT_EQ(missing.status, 1);
    const std::vector<std::string> out = Lines(missing.out);
    // There are exactly two lines, one failure per card, and no progress or range lines.
    ASSERT_EQ(out.size(), 2u) << missing.out;
    EXPECT_TRUE(out[0].starts_with("E: failed: --kernel: \"no-such-zImage\" ")) << out[0];
    EXPECT_TRUE(out[1].starts_with("F: failed: --kernel: ")) << out[1];
    // Neither card was written, so card.img is still all zero.
    EXPECT_TRUE(AllZero(b.folder.Path("card.img")));
}

TEST(SeveralCards, EachGetsTheSameDryRun) {
    Bench b;
    MakeSparseCard(b.folder.Path("f.img"), kCardSectors);
    const ProgramRun run = RunFuse({"--drive", "E=card.img", "--drive", "F=f.img", "--card", "E", "--card", "F",
                                    "--kernel", "zImage", "--dry-run"},
                                   b.folder.Path(""));
    EXPECT_EQ(run.status, 0) << run.err;
    // Every card prints its own full dry-run plan with its letter in front. With only a kernel,
    // F's plan is the kernel's 3907 sectors in a single area.
    for (const char* line : {"E: kernel: sectors 121806 to 125712: 2000000 bytes of image, 384 bytes of zero fill",
                             "F: the run would start and write 3907 sectors in 1 area", "E: done", "F: done"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
    EXPECT_TRUE(AllZero(b.folder.Path("card.img")));
    EXPECT_TRUE(AllZero(b.folder.Path("f.img")));
}

} // namespace
