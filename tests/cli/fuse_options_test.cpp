// Reading the command line of "strovane fuse": every option into its field,
// and every malformed word refused with a message that names it.
#include "cli/fuse_options.h"

#include <gtest/gtest.h>

namespace {

using cli::ParseFuseOptions;

// Checks that both spellings, "--opt value" and "--opt=value", land in the same fields. Drive and
// card letters are upper-cased, and a value containing a space stays one argument. Size words may
// be lowercase and may carry a trailing B: "64k" gives SRAM index 4, and "2KB" gives eFuse index
// 1.
TEST(FuseOptions, EveryOptionReachesItsField) {
    const cli::ParseResult r = ParseFuseOptions({
        "--drive", "e=/tmp/card.img", "--drive=F=/tmp/other.img", "--card", "f",
        "--bootloader", "bl.bin", "--kernel=zImage", "--rootfs", "root fs.img", "--start-sector", "4294967295",
        "--sram", "64k", "--efuse", "2KB", "--bootloader-part", "1M", "--kernel-part", "8192kb",
        "--rootfs-part", "0", "--settings", "in.dat", "--save-settings", "out.dat"});
    ASSERT_EQ(r.error, "");
    const cli::FuseOptions& o = r.options;
    ASSERT_EQ(o.drives.size(), 2u);
    EXPECT_EQ(o.drives[0].letter, 'E');
    EXPECT_EQ(o.drives[0].path, "/tmp/card.img");
    EXPECT_EQ(o.drives[1].letter, 'F');
    EXPECT_EQ(o.drives[1].path, "/tmp/other.img");
    EXPECT_EQ(o.card, 'F');
    EXPECT_EQ(o.bootloader, "bl.bin");
    EXPECT_EQ(o.kernel, "zImage");
    EXPECT_EQ(o.rootfs, "root fs.img");
    // 4294967295 is the largest unsigned 32-bit value and is accepted. The next value up,
    // 4294967296, is refused in the bad-argument table below.
    EXPECT_EQ(o.startSector, 4294967295u);
    EXPECT_EQ(o.sramIndex, 4);
    EXPECT_EQ(o.efuseIndex, 1);
    ASSERT_TRUE(o.bootloaderPart && o.kernelPart && o.rootfsPart);
    // "1M" gives count 1 with unitIndex 1, so M is the second unit. Below, "8192kb" gives
    // unitIndex 0, so K is the first unit, and the number itself is kept as written rather than
    // scaled.
    EXPECT_EQ(o.bootloaderPart->count, 1u);
    EXPECT_EQ(o.bootloaderPart->unitIndex, 1);
    EXPECT_EQ(o.kernelPart->count, 8192u);
    EXPECT_EQ(o.kernelPart->unitIndex, 0);
    // "0" is a valid size with no unit, so the part is set while its unitIndex stays empty.
    EXPECT_EQ(o.rootfsPart->count, 0u);
    EXPECT_EQ(o.rootfsPart->unitIndex, std::nullopt);  // no unit: the chosen one stays
    EXPECT_EQ(o.settings, "in.dat");
    EXPECT_EQ(o.saveSettings, "out.dat");
    EXPECT_FALSE(o.help);
}

// With no arguments, every optional field stays disengaged and help stays false. The test can join
// them with || only because each one converts to bool.
TEST(FuseOptions, NothingGivenLeavesEveryFieldEmpty) {
    const cli::ParseResult r = ParseFuseOptions({});
    ASSERT_EQ(r.error, "");
    const cli::FuseOptions& o = r.options;
    EXPECT_TRUE(o.drives.empty());
    EXPECT_FALSE(o.card || o.bootloader || o.kernel || o.rootfs || o.startSector || o.sramIndex ||
                 o.efuseIndex || o.bootloaderPart || o.kernelPart || o.rootfsPart || o.settings ||
                 o.saveSettings || o.help);
    // With neither a drive nor a card, there is no card to choose.
    EXPECT_EQ(o.ChosenCard(), std::nullopt);
}

// The stored index is the size's position in its list: 4K is 0 and 64K is 4 for SRAM, and 1K is 0
// and 2K is 1 for eFuse.
TEST(FuseOptions, EachSramAndEfuseSizeSelectsItsListItem) {
    const char* sram[] = {"4K", "8K", "16K", "32K", "64K"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(ParseFuseOptions({"--sram", sram[i]}).options.sramIndex, i) << sram[i];
    EXPECT_EQ(ParseFuseOptions({"--efuse", "1K"}).options.efuseIndex, 0);
    EXPECT_EQ(ParseFuseOptions({"--efuse", "2k"}).options.efuseIndex, 1);
}

// ChosenCard falls back to the letter of the single --drive when no --card is given. An explicit
// --card always wins, even a letter that names no drive (Z) or a card given with no drive at all
// (D).
TEST(FuseOptions, CardDefaultsToTheOnlyImageDrive) {
    EXPECT_EQ(ParseFuseOptions({"--drive", "G=a.img"}).options.ChosenCard(), 'G');
    EXPECT_EQ(ParseFuseOptions({"--drive", "G=a.img", "--drive", "H=b.img", "--card", "h"}).options.ChosenCard(), 'H');
    EXPECT_EQ(ParseFuseOptions({"--drive", "G=a.img", "--card", "Z"}).options.ChosenCard(), 'Z');
    EXPECT_EQ(ParseFuseOptions({"--card", "d"}).options.ChosenCard(), 'D');
}

TEST(FuseOptions, HelpAndAnEmptyImagePathAreAccepted) {
    EXPECT_TRUE(ParseFuseOptions({"--help"}).options.help);
    EXPECT_TRUE(ParseFuseOptions({"-h"}).options.help);
    // A path with non-ASCII bytes that form valid UTF-8 comes back byte for byte.
    EXPECT_EQ(ParseFuseOptions({"--kernel", "/Users/J\xC3\xBCrgen/\xE6\x97\xA5.bin"}).options.kernel,
              "/Users/J\xC3\xBCrgen/\xE6\x97\xA5.bin");
    // An empty path skips the image, as an empty path box does in the dialog.
    const cli::ParseResult r = ParseFuseOptions({"--kernel", ""});
    // An empty kernel path is accepted and stored as an engaged empty string, not as absent. By
    // contrast, "--settings" with an empty value is refused in the table below.
    EXPECT_EQ(r.error, "");
    EXPECT_EQ(r.options.kernel, "");
}

// Each error quotes the offending word. Bytes that are not UTF-8 are shown as \xNN escapes. For
// "--frobnicate=1", only the part before "=" is named. A value must be the whole word, so " 8" and
// "12x" fail. A value of 4294967296 fails both as a size and as a sector. Repeating --drive is
// refused only while no --card picks one of the drives. "all" cannot be combined with a letter, in
// either order or case.
TEST(FuseOptions, BadArgumentsAreRefusedWithAMessageNamingThem) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--frobnicate=1"}, "unknown option \"--frobnicate\""},
        {{"card.img"}, "unexpected argument \"card.img\""},
        {{"--kernel"}, "--kernel needs a value FILE"},
        {{"--help=yes"}, "--help takes no value"},
        {{"--card", "C"}, "--card: \"C\" is not a drive letter D to Z"},
        {{"--card", "EF"}, "--card: \"EF\" is not a drive letter D to Z"},
        {{"--card", "1"}, "--card: \"1\" is not a drive letter D to Z"},
        {{"--drive", "C=card.img"}, "--drive: expected L=PATH with L a drive letter D to Z, got \"C=card.img\""},
        {{"--drive", "card.img"}, "--drive: expected L=PATH with L a drive letter D to Z, got \"card.img\""},
        {{"--drive", "E="}, "--drive: expected L=PATH with L a drive letter D to Z, got \"E=\""},
        {{"--drive", "E=a", "--drive", "e=b"}, "--drive: letter E is given twice"},
        {{"--sram", "12K"}, "--sram: \"12K\" is not one of 4K, 8K, 16K, 32K, 64K"},
        {{"--sram", "8"}, "--sram: \"8\" is not one of 4K, 8K, 16K, 32K, 64K"},
        {{"--efuse", "4K"}, "--efuse: \"4K\" is not one of 1K, 2K"},
        {{"--kernel-part", "abc"}, "--kernel-part: \"abc\" is not a size: write a number, optionally followed by K or M"},
        {{"--kernel-part", "M"}, "--kernel-part: \"M\" is not a size: write a number, optionally followed by K or M"},
        {{"--bootloader-part", "-1"}, "--bootloader-part: \"-1\" is not a size: write a number, optionally followed by K or M"},
        {{"--bootloader-part", "512G"}, "--bootloader-part: \"512G\" is not a size: write a number, optionally followed by K or M"},
        {{"--rootfs-part", "4294967296"}, "--rootfs-part: \"4294967296\" is not a size: write a number, optionally followed by K or M"},
        {{"--rootfs-part", " 8"}, "--rootfs-part: \" 8\" is not a size: write a number, optionally followed by K or M"},
        {{"--start-sector", "12x"}, "--start-sector: \"12x\" is not a sector number (0 to 4294967295)"},
        {{"--start-sector", ""}, "--start-sector: \"\" is not a sector number (0 to 4294967295)"},
        {{"--start-sector", "4294967296"}, "--start-sector: \"4294967296\" is not a sector number (0 to 4294967295)"},
        {{"--settings", ""}, "--settings: needs a file name"},
        {{"--kernel", "a", "--kernel", "b"}, "--kernel is given more than once"},
        {{"--card", "E", "--card", "e"}, "--card: letter E is given twice"},
        {{"--card", "all", "--card", "E"}, "--card: all takes no other letter"},
        {{"--card", "F", "--card", "ALL"}, "--card: all takes no other letter"},
        {{"--dry-run=yes"}, "--dry-run takes no value"},
        {{"--drive", "G=a.img", "--drive", "H=b.img"},
         "--drive is given more than once: say which card to fuse with --card L"},
        {{"--kernel", "z\xE9"}, "--kernel: \"z\\xE9\" is not UTF-8 text; file names are taken as UTF-8"},
        {{"--drive=E=\xFF" "card.img"}, "--drive: \"E=\\xFFcard.img\" is not UTF-8 text; file names are taken as UTF-8"},
        {{"--settings", "s\xC3"}, "--settings: \"s\\xC3\" is not UTF-8 text; file names are taken as UTF-8"},
        {{"--r\xE9"}, "unknown option \"--r\\xE9\""},
    };
    // The joined arguments are printed with any mismatch so the failing case can be identified.
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + " ";
        EXPECT_EQ(ParseFuseOptions(c.args).error, c.error) << joined;
    }
}

TEST(FuseOptions, SeveralCardsAndTheDryRunAreRead) {
    // Repeated --card options collect their letters in order, upper-cased. "--dry-run" is a flag
    // and takes no value.
    const cli::FuseOptions several = ParseFuseOptions({"--card", "g", "--card=H", "--dry-run"}).options;
    EXPECT_EQ(several.cards, (std::vector<char>{'G', 'H'}));
    EXPECT_TRUE(several.SeveralCards());
    EXPECT_TRUE(several.dryRun);
    const cli::FuseOptions all = ParseFuseOptions({"--card", "all"}).options;
    // "all" sets allCards and counts as several cards, yet yields no single ChosenCard.
    EXPECT_TRUE(all.allCards && all.SeveralCards());
    EXPECT_EQ(all.ChosenCard(), std::nullopt);
    const cli::FuseOptions one = ParseFuseOptions({"--card", "g"}).options;
    // A single --card letter is neither "several" nor a dry run, and it becomes the chosen card.
    EXPECT_FALSE(one.SeveralCards() || one.dryRun);
    EXPECT_EQ(one.ChosenCard(), 'G');
}

TEST(FuseOptions, WithoutOptionDropsEveryOccurrenceWithItsValue) {
    // "--card" after --kernel is that option's value, a file name, and stays.
    const std::vector<std::string> args{"--card", "F", "--kernel", "--card", "--card=G", "--drive", "F=a.img",
                                        "--dry-run", "--card", "all"};
    // Every form of --card is dropped together with its value: "--card F", "--card=G" and "--card
    // all". The bare "--card" that follows --kernel is kept, because --kernel consumes it as its
    // value. WithoutOption must therefore know which options take a value.
    EXPECT_EQ(cli::WithoutOption(args, "--card"),
              (std::vector<std::string>{"--kernel", "--card", "--drive", "F=a.img", "--dry-run"}));
}

TEST(FuseOptions, UsageDocumentsEveryOptionAndExitStatus) {
    // The usage text must name every option with its value placeholder, the exit status, and the
    // messages and mount locations it describes.
    const std::string usage = cli::FuseUsage();
    for (const char* word : {"--drive L=PATH", "--card L", "--bootloader FILE", "--kernel FILE", "--rootfs FILE",
                             "--start-sector N", "--sram SIZE", "--efuse SIZE", "--bootloader-part N[K|M]",
                             "--kernel-part N[K|M]", "--rootfs-part N[K|M]", "--settings FILE.dat",
                             "--save-settings FILE.dat", "--dry-run", "-h, --help", "exit status", "NOTICE: Fusing image done",
                             "below /media or /run/media", "mounted under /mnt"})
        EXPECT_NE(usage.find(word), std::string::npos) << word;
    // Walks the text one newline-terminated line at a time and requires each to be at most 80
    // bytes. Any text after the last newline is not checked.
    for (std::size_t start = 0, end; (end = usage.find('\n', start)) != std::string::npos; start = end + 1)
        EXPECT_LE(end - start, 80u) << usage.substr(start, end - start);
}

} // namespace
