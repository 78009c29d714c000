// The options of "strovane fuse", read from the command line into one record.
// Reading only checks the form of each option (a letter D to Z, a number that
// fits 32 bits, a known size); it opens and writes nothing, so a bad command
// line leaves every file and card as it was.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// A partition size as typed: the number, and the unit list item when a unit
// was given (0 = "KB", 1 = "MB"); without one the unit already chosen stays.
struct PartitionSize {
    std::uint32_t count = 0;
    std::optional<int> unitIndex;
};

struct ImageDrive {
    char letter = 0;  // 'D' to 'Z'
    std::string path;
};

// Every field is empty unless its option was given; empty fields leave the
// dialog's value (after start-up, or from the settings file) as it is.
struct FuseOptions {
    bool help = false;
    std::vector<ImageDrive> drives;
    std::optional<char> card;      // the first --card
    std::vector<char> cards;        // every --card letter, in order
    bool allCards = false;          // --card all: every letter that is a card
    std::vector<std::string> cardDevices;  // --card given as a device path, in order
    bool dryRun = false;
    std::optional<std::string> bootloader, kernel, rootfs;
    std::optional<std::uint32_t> startSector;
    std::optional<std::string> bmap;  // --bmap: the root file system's block map
    bool noBmap = false;              // --no-bmap: the whole image, whatever lies beside it
    bool sparse = false;              // --sparse: the blocks an ext2/3/4 image uses
    std::optional<int> sramIndex;   // item of the SRAM size list: 0 = "4 KB" ... 4 = "64 KB"
    std::optional<int> efuseIndex;  // item of the eFuse size list: 0 = "1 KB", 1 = "2 KB"
    std::optional<PartitionSize> bootloaderPart, kernelPart, rootfsPart;
    std::optional<std::string> settings, saveSettings;
    bool sdhc = false;                     // --sdhc: the SDHC reserve above BL1, as the window's SDHC box
    bool probe = false;                    // --probe: the capacity probe before fusing
    bool watch = false;                    // --watch: fuse each card inserted from now on
    std::optional<std::string> watchOnly;  // --watch-only: cards whose description holds this text
    std::optional<std::string> record;     // --record: one JSON line per card appended here
    std::optional<std::string> medium;     // --medium: the medium the card must still be
    bool progressLines = false;            // --progress-lines: bytes moved, as lines for a program
    std::vector<std::string> countedLengths;  // --counted-length: a station's count of a compressed image
    std::vector<std::string> imageFeeds;      // --image-feed: a station's unpacking of a compressed image
    std::optional<std::string> board;      // --board: a built-in board's name or a board file
    std::vector<std::pair<std::string, std::string>> pieces;  // --piece NAME=FILE, in order

    // More than one card: each is fused by a process of its own.
    bool SeveralCards() const { return allCards || cards.size() + cardDevices.size() > 1; }
    // Each card is run by a process of its own, started by this one.
    bool RunsChildren() const { return SeveralCards() || watch; }

    // Gives each --card device path its letter, as the drives are now;
    // returns an error text, empty when every path names a card.
    std::string ResolveCardDevices();

    // The letter the run fuses to: --card, else the letter of the one --drive
    // when exactly one is given, else none (the selection stays as it is).
    std::optional<char> ChosenCard() const;
};

struct ParseResult {
    FuseOptions options;
    std::string error;  // empty when the command line is good
};

// args are the words after "fuse".
ParseResult ParseFuseOptions(const std::vector<std::string>& args);

// args without every occurrence of the option name and its value, read as
// the parser reads them (a word after an option that takes a value is that
// value, whatever it looks like).
std::vector<std::string> WithoutOption(const std::vector<std::string>& args, std::string_view name);

// The --help text, built from the same table the parser reads.
std::string FuseUsage();

} // namespace cli
