/*
 * Turns the words after `fuse`, `verify` or `probe` into FuseOptions. One table drives everything:
 * each entry gives an option's name, its value's name, its help, whether it may repeat, and a
 * setter that parses the value. ParseFuseOptions looks each word up in that table, takes its
 * value, checks it and hands it to the setter, then checks how the options combine. FuseUsage
 * builds the help text from the same table, and WithoutOption uses it to drop an option and its
 * value from a word list. Device paths given to --card stay unresolved until ResolveCardDevices is
 * called on the parsed options.
 */
#include "cli/fuse_options.h"

#include "engine/window_board.h"
#include "platform/compression/counted_lengths.h"
#include "platform/compression/image_feeds.h"

#include "platform/storage/drives.h"

#include "platform/text/wide_format.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <set>
#include <string_view>

namespace cli {

namespace {

// The cast to unsigned char keeps bytes above 0x7F from reaching std::toupper as negative values,
// which the C library does not accept.
std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Decimal digits only, no sign, no blanks, and at most 4294967295: what a
// sector number or a partition size of the dialog can hold.
std::optional<std::uint32_t> ParseNumber(std::string_view text) {
    // Ten digits at most keeps the uint64_t sum from overflowing (9999999999 fits easily), and the
    // UINT32_MAX check below does the exact bound. For example, "4294967296" passes the length
    // test but is refused there. An empty string is refused.
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// One character, in either case: "e" gives 'E'. "A" to "C", "E:" and "" are all refused.
std::optional<char> ParseLetter(std::string_view text) {
    if (text.size() != 1)
        return std::nullopt;
    const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    if (letter < 'D' || letter > 'Z')
        return std::nullopt;
    return letter;
}

// A size written as the dialog's list shows it, with or without the B:
// "8K", "8KB", "8kb" are item "8 KB".
std::optional<int> ParseListSize(std::string_view text, std::initializer_list<std::string_view> items) {
    // Only a trailing B after K is dropped, and only when something comes before "KB": "8KB"
    // becomes "8K", while "KB" alone stays and matches no item. The result is the item's position
    // in the list as the caller gives it, so "16k" among the SRAM sizes is 2. A bare number such
    // as "8" matches nothing.
    std::string size = Upper(std::string(text));
    if (size.size() > 2 && size.ends_with("KB"))
        size.pop_back();
    int index = 0;
    for (std::string_view item : items) {
        if (size == item)
            return index;
        ++index;
    }
    return std::nullopt;
}

// "N", "NK", "NKB", "NM", "NMB": the number, and the unit list item when a
// unit is written.
std::optional<PartitionSize> ParsePartitionSize(std::string_view text) {
    struct Unit {
        std::string_view suffix;
        int index;
    };
    // Units map to the dialog's list, 0 for KB and 1 for MB. A suffix is stripped only when digits
    // remain before it, so "K" alone reaches ParseNumber unchanged and is refused.
    static constexpr std::array<Unit, 4> kUnits{{{"KB", 0}, {"K", 0}, {"MB", 1}, {"M", 1}}};
    const std::string upper = Upper(std::string(text));
    std::string_view digits = upper;
    std::optional<int> unitIndex;
    for (const Unit& unit : kUnits) {
        if (digits.size() > unit.suffix.size() && digits.ends_with(unit.suffix)) {
            digits.remove_suffix(unit.suffix.size());
            unitIndex = unit.index;
            break;
        }
    }
    // No unit gives an empty unitIndex, which the usage text says keeps the unit already chosen.
    // For example, "4m" gives {4, 1} and "512" gives {512, none}.
    const std::optional<std::uint32_t> count = ParseNumber(digits);
    if (!count)
        return std::nullopt;
    return PartitionSize{*count, unitIndex};
}

// Every name and value the options pass on is UTF-16 inside the tool, so an
// argument must be UTF-8 text: other bytes would silently become another
// file name.
bool IsUtf8(const std::string& text) {
    // The text counts as UTF-8 only when converting it to UTF-16 and back gives the same bytes.
    return platform::text::ToUtf8(platform::text::FromUtf8(text)) == text;
}

// An argument shown in a message: bytes that are not UTF-8 as \xNN, so that
// the line itself stays text.
std::string Quoted(const std::string& text) {
    // Once any part of the text fails the UTF-8 test, every byte of 0x80 or more is escaped, even
    // bytes that would form a valid sequence. A byte 0xE9 shows as \xE9.
    if (IsUtf8(text))
        return "\"" + text + "\"";
    std::string shown = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            shown += c;
        } else {
            // Five chars hold the backslash, the x, two hex digits and the terminating NUL.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            shown += escaped;
        }
    }
    return shown + "\"";
}

using Setter = std::string (*)(FuseOptions&, const std::string& value);

// On a bad value the field is left empty, not at its earlier value; the error stops parsing
// anyway.
std::string SetPartition(std::optional<PartitionSize>& field, const std::string& value) {
    field = ParsePartitionSize(value);
    return field ? "" : Quoted(value) + " is not a size: write a number, optionally followed by K or M";
}

// A setter returns an error text, or an empty one on success. ParseFuseOptions puts the option's
// name in front of the error.
struct Option {
    std::string_view name;
    std::string_view valueName;  // empty for an option without a value
    std::string_view help;
    // When false, a second use of the option is refused by ParseFuseOptions.
    bool repeatable;
    Setter set;
};

// The order here is the order of the options in the help text.
const Option kOptions[] = {
    {"--drive", "L=PATH",
     "Give drive letter L (D to Z) to the card image file PATH, which must exist. "
     "May be repeated for several letters; with more than one, --card says which is "
     "fused.",
     true,
     [](FuseOptions& o, const std::string& v) -> std::string {
         // The split is at the first '=', so the path itself may hold '='. "E=" with no path is
         // refused, as is a letter already given by an earlier --drive.
         const std::size_t equals = v.find('=');
         const std::optional<char> letter = equals == std::string::npos ? std::nullopt : ParseLetter(v.substr(0, equals));
         if (!letter || equals + 1 >= v.size())
             return "expected L=PATH with L a drive letter D to Z, got " + Quoted(v);
         for (const ImageDrive& drive : o.drives)
             if (drive.letter == *letter)
                 return std::string("letter ") + *letter + " is given twice";
         o.drives.push_back({*letter, v.substr(equals + 1)});
         return "";
     }},
    {"--card", "L",
     "Fuse the card behind drive letter L (D to Z), or behind a device path (/dev/sdb, "
     "/dev/disk/by-id/...) as --list-drives prints it. Without it: the letter of the only --drive, "
     "else the drive of the settings file, else none (the run then stops at the drive check). "
     "Needed when more than one --drive is given. Given several times, or as --card all (every "
     "letter that is a card), the same images go onto each card at once, each card in a process "
     "of its own.",
     true,
     [](FuseOptions& o, const std::string& v) -> std::string {
         // "all" in any case sets allCards. A value starting with '/' is kept as a device path for
         // ResolveCardDevices. Anything else must be a letter, and the first letter given becomes
         // the card that is fused.
         if (Upper(v) == "ALL") {
             o.allCards = true;
         } else if (v.starts_with("/")) {
             if (std::find(o.cardDevices.begin(), o.cardDevices.end(), v) != o.cardDevices.end())
                 return Quoted(v) + " is given twice";
             o.cardDevices.push_back(v);
         } else {
             const std::optional<char> letter = ParseLetter(v);
             if (!letter)
                 return Quoted(v) + " is not a drive letter D to Z";
             if (std::find(o.cards.begin(), o.cards.end(), *letter) != o.cards.end())
                 return std::string("letter ") + *letter + " is given twice";
             o.cards.push_back(*letter);
             if (!o.card)
                 o.card = letter;
         }
         // Checked after every value, so "all" together with any letter or device is refused
         // whichever comes first.
         return o.allCards && !(o.cards.empty() && o.cardDevices.empty()) ? "all takes no other letter" : "";
     }},
    {"--bootloader", "FILE", "Bootloader image (.bin): BL1 and BL2 at the end of the card.", false,
     [](FuseOptions& o, const std::string& v) -> std::string { o.bootloader = v; return ""; }},
    {"--kernel", "FILE", "Kernel image (zImage), below BL2.", false,
     [](FuseOptions& o, const std::string& v) -> std::string { o.kernel = v; return ""; }},
    {"--rootfs", "FILE", "Android root file-system image (.img), from --start-sector on.", false,
     [](FuseOptions& o, const std::string& v) -> std::string { o.rootfs = v; return ""; }},
    {"--board", "NAME|FILE",
     "Fuse the pieces of another board than the window's: a built-in board (strovane boards lists them) "
     "or a board file of your own (see the README). The pieces are given with --piece; the window's own "
     "layout options (--bootloader, --kernel, --rootfs and their sizes) do not apply. --board window is "
     "the window's own layout, as without --board.",
     false,
     [](FuseOptions& o, const std::string& v) -> std::string { o.board = v; return ""; }},
    {"--piece", "NAME=FILE",
     "With --board: write FILE as the board's piece NAME, at its place. May be repeated, once per piece.",
     true,
     [](FuseOptions& o, const std::string& v) -> std::string {
         // The name and the file must both be non-empty; the split at the first '=' lets the file
         // name hold '='. A name that is already given is refused.
         const std::size_t equals = v.find('=');
         if (equals == std::string::npos || equals == 0 || equals + 1 == v.size())
             return "expected NAME=FILE, got " + Quoted(v);
         const std::string name = v.substr(0, equals);
         for (const auto& [given, file] : o.pieces)
             if (given == name)
                 return "piece " + Quoted(name) + " is given twice";
         o.pieces.emplace_back(name, v.substr(equals + 1));
         return "";
     }},
    {"--bmap", "FILE",
     "Write only the blocks of --rootfs that this bmap file (bmaptool's block map, version 1.x or 2.0) "
     "maps, each checked against its checksum before anything is written. Without it, a bmap beside the "
     "image is used as bmaptool finds it (IMAGE.bmap, then the name less its last suffix: rootfs.img.xz "
     "finds rootfs.img.bmap), if it has a checksum for every range. The card's sectors between the mapped "
     "blocks keep what they held.",
     false,
     [](FuseOptions& o, const std::string& v) -> std::string { o.bmap = v; return ""; }},
    {"--no-bmap", "", "Use no bmap found beside --rootfs: without --sparse, the whole image is written (an Android sparse "
     "image still by its own chunks).", false,
     [](FuseOptions& o, const std::string&) -> std::string { o.noBmap = true; return ""; }},
    {"--sparse", "",
     "Write only the blocks of an ext2/3/4 --rootfs image (plain, not compressed) that its file "
     "system uses, read from its block bitmaps; the card's other sectors keep what they held. An "
     "Android sparse image needs no option: it is recognised by its content and its don't-care "
     "chunks are never written.",
     false,
     [](FuseOptions& o, const std::string&) -> std::string { o.sparse = true; return ""; }},
    {"--start-sector", "N", "First card sector of the root file system (default 0).", false,
     [](FuseOptions& o, const std::string& v) -> std::string {
         // On failure startSector is left empty. Any value from 0 to 4294967295 is taken.
         o.startSector = ParseNumber(v);
         return o.startSector ? "" : Quoted(v) + " is not a sector number (0 to 4294967295)";
     }},
    {"--sram", "SIZE", "SRAM size, which is the BL1 size: 4K, 8K, 16K, 32K or 64K (default 8K).", false,
     [](FuseOptions& o, const std::string& v) -> std::string {
         // Stores the index into the list of sizes, 0 for 4K up to 4 for 64K.
         o.sramIndex = ParseListSize(v, {"4K", "8K", "16K", "32K", "64K"});
         return o.sramIndex ? "" : Quoted(v) + " is not one of 4K, 8K, 16K, 32K, 64K";
     }},
    {"--efuse", "SIZE", "eFuse area size at the card's end: 1K or 2K (default 1K).", false,
     [](FuseOptions& o, const std::string& v) -> std::string {
         // The index is 0 for 1K and 1 for 2K.
         o.efuseIndex = ParseListSize(v, {"1K", "2K"});
         return o.efuseIndex ? "" : Quoted(v) + " is not one of 1K, 2K";
     }},
    {"--sdhc", "",
     "Keep the SDHC reserve of 1024 sectors free above BL1, as the window's SDHC box does (BL1, BL2 "
     "and the kernel move down by as much).",
     false,
     [](FuseOptions& o, const std::string&) -> std::string { o.sdhc = true; return ""; }},
    {"--bootloader-part", "N[K|M]", "Bootloader partition size (default 512K).", false,
     [](FuseOptions& o, const std::string& v) { return SetPartition(o.bootloaderPart, v); }},
    {"--kernel-part", "N[K|M]", "Kernel partition size (default 4M).", false,
     [](FuseOptions& o, const std::string& v) { return SetPartition(o.kernelPart, v); }},
    {"--rootfs-part", "N[K|M]",
     "Root file-system partition size (default 8M); only checked for zero, as in the dialog.", false,
     [](FuseOptions& o, const std::string& v) { return SetPartition(o.rootfsPart, v); }},
    {"--settings", "FILE.dat",
     "Load this very file (no extension is added), a settings file of the tool's own format; the "
     "other options then override it. A path \"0\" in the file means no image. The four image paths the file "
     "gives are printed before the run, with a note when an empty path in the file let the "
     "later ones move up one place (as a file the dialog saved without a cramfs image loads its "
     "root file system as the cramfs image). Refused: a file with an image path over 127 "
     "characters, which loading would leave out. What the drive check of loading reports is printed, but "
     "the run's own drive check decides.", false,
     [](FuseOptions& o, const std::string& v) -> std::string {
         // The field is set even for an empty value, but the error returned stops the parse.
         o.settings = v;
         return v.empty() ? "needs a file name" : "";
     }},
    {"--save-settings", "FILE.dat",
     "Write the settings of this run to this very file (no extension is added) before fusing "
     "starts, in the tool's settings format, with an empty image path written as \"0\", "
     "so that every path loads back into its own place. Refused: an image path over 127 "
     "characters or with white space in it (loading would cut it), a file that is one of "
     "the run's images, a --drive card file or the --record file, a symbolic link (never "
     "followed) and anything but a regular file. On Linux the file is written whole under "
     "another name and renamed over the old one, and a new one is made mode 0644 at most.", false,
     [](FuseOptions& o, const std::string& v) -> std::string {
         o.saveSettings = v;
         return v.empty() ? "needs a file name" : "";
     }},
    {"--dry-run", "",
     "Do everything up to the first write (settings, drive check, every capacity and overlap "
     "check), then print where each area would go instead of writing. Nothing is written.",
     false, [](FuseOptions& o, const std::string&) -> std::string { o.dryRun = true; return ""; }},
    {"--probe", "",
     "Before fusing, check that the card really holds as many sectors as it reports (see strovane "
     "probe); a card that holds less is refused with nothing fused.",
     false, [](FuseOptions& o, const std::string&) -> std::string { o.probe = true; return ""; }},
    {"--watch", "",
     "Wait for cards and fuse each one as it is inserted, each in a process of its own; only cards "
     "inserted after the start, and only those the drive list offers. Each card's lines are led by "
     "its letter; \"L: may be removed\" says when it is done. Runs until interrupted (Ctrl+C), then "
     "prints how many were done, failed or fake; exit status 0 when all were done.",
     false, [](FuseOptions& o, const std::string&) -> std::string { o.watch = true; return ""; }},
    {"--watch-only", "TEXT",
     "With --watch: only cards whose --list-drives line holds TEXT (a reader's model, a device "
     "name).", false,
     [](FuseOptions& o, const std::string& v) -> std::string {
         o.watchOnly = v;
         return v.empty() ? "needs a text" : "";
     }},
    {"--medium", "MEDIUM",
     "Fuse the card only while it is still this medium (on Linux DEVICE#DISKSEQ@BOOT, the kernel's "
     "number of the medium in the device); a card taken out or swapped since is refused with "
     "nothing written. --watch gives each card's run the medium it saw inserted.", false,
     [](FuseOptions& o, const std::string& v) -> std::string {
         o.medium = v;
         return v.empty() ? "needs a medium" : "";
     }},
    {"--record", "FILE",
     "Append two JSON objects per card to FILE, one line each, each synced to the disk: one with "
     "\"result\":\"started\" before the card is touched (the card, the images, a \"run\" id), and "
     "one with the same \"run\" as the card's run ends: the start and end times, the tool's "
     "version, the card, each image's path, length and SHA-256 (a compressed image's unpacked "
     "length and SHA-256 too), each area's first sector, sectors read back and planned, how far it "
     "was compared and the SHA-256 of what was read back, the probe's outcome, the result (done, "
     "failed, fake, nothing fused; verified or differs for verify) and the message. A started line "
     "with no later line is a card whose run was interrupted. A record that cannot take the first "
     "line stops the card with nothing written, exit status 4, and stops --watch (exit status 4). "
     "Refused so before any card "
     "is touched: a symbolic link (never followed), anything but a regular file, and a file that "
     "is one of the run's images, card files or settings files. On Linux a new one is made mode "
     "0644 at most.", false,
     [](FuseOptions& o, const std::string& v) -> std::string {
         o.record = v;
         return v.empty() ? "needs a file name" : "";
     }},
    {"--progress-lines", "",
     "Print the bytes moved as lines \"progress: STEP DONE TOTAL\" on standard output, for a program "
     "that shows them (several cards and --watch use it on a terminal).",
     false, [](FuseOptions& o, const std::string&) -> std::string { o.progressLines = true; return ""; }},
    {"--counted-length", "LENGTH:SIZE:MODIFIED:PATH",
     "The unpacked LENGTH of the compressed image PATH (a gzip or bzip2 file, which records no length of "
     "its own), counted already while the file was SIZE bytes and modified at MODIFIED (the file "
     "system's ticks). Several cards and --watch count each such image once and give every card's run "
     "this, so that each run unpacks the image once instead of twice. A file changed since is counted "
     "again; an image that does not end at LENGTH is reported damaged.",
     true, [](FuseOptions& o, const std::string& v) -> std::string {
         // The words are only checked here. They are kept as text and parsed again when the run
         // takes the counted lengths.
         if (!platform::compression::ReadCountedLengthWords(v))
             return "expected LENGTH:SIZE:MODIFIED:PATH, got \"" + v + "\"";
         o.countedLengths.push_back(v);
         return "";
     }},
    {"--image-feed", "STREAM:SIZE:MODIFIED:PATH",
     "The image PATH, compressed, unpacked once by the station that started this card's run and fed to it "
     "on the passed stream STREAM, while the file is SIZE bytes and modified at MODIFIED. Several cards "
     "give every card's run this, so that the image is unpacked once for all of them. Where the feed ends "
     "early the run unpacks the image on its own from where it is.",
     true, [](FuseOptions& o, const std::string& v) -> std::string {
         // The same holds for a feed: only its words' form is checked now.
         if (!platform::compression::ReadImageFeedWords(v))
             return "expected STREAM:SIZE:MODIFIED:PATH, got \"" + v + "\"";
         o.imageFeeds.push_back(v);
         return "";
     }},
    {"--help", "", "Print this help and exit.", false,
     [](FuseOptions& o, const std::string&) -> std::string { o.help = true; return ""; }},
};

// Short names, each standing for a long one.
struct ShortName {
    // The short name is the form that may be typed; name is the long option it stands for.
    std::string_view shortName, name;
};
constexpr ShortName kShortNames[] = {{"-h", "--help"}};

// A short name is first turned into its long name, so both find the same table entry. Matching is
// exact: the caller passes only the part before any '='.
const Option* FindOption(std::string_view name) {
    for (const ShortName& alias : kShortNames)
        if (alias.shortName == name)
            name = alias.name;
    for (const Option& option : kOptions)
        if (option.name == name)
            return &option;
    return nullptr;
}

} // namespace

// The first --card letter wins; with no letter, a single --drive gives its own; with none or
// several drives and no letter, there is no card.
std::optional<char> FuseOptions::ChosenCard() const {
    if (card)
        return card;
    if (drives.size() == 1)
        return drives.front().letter;
    return std::nullopt;
}

// Each device is added after the letters given directly. A device whose letter was already given,
// directly or by an earlier device, is refused. Clearing the list afterwards makes a second call
// do nothing.
std::string FuseOptions::ResolveCardDevices() {
    for (const std::string& device : cardDevices) {
        const std::optional<char> letter = platform::storage::LetterOfDevice(device);
        if (!letter)
            return "--card: no drive letter names " + Quoted(device) + " (strovane --list-drives lists them)";
        if (std::find(cards.begin(), cards.end(), *letter) != cards.end())
            return "--card: " + Quoted(device) + " is drive " + *letter + ", given twice";
        cards.push_back(*letter);
        if (!card)
            card = letter;
    }
    cardDevices.clear();
    return "";
}

// The first problem ends the parse, with its error set and the options filled only up to that
// word.
ParseResult ParseFuseOptions(const std::vector<std::string>& args) {
    ParseResult result;
    std::set<std::string_view> seen;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        // Only a long option is split at '='; "-h=x" is looked up whole and is unknown.
        const std::size_t equals = word.starts_with("--") ? word.find('=') : std::string::npos;
        const std::string name = word.substr(0, equals);
        const Option* option = FindOption(name);
        if (option == nullptr) {
            // A word without a leading '-' can only be a value, so it is reported as an argument
            // that no option takes.
            result.error = word.starts_with("-") ? "unknown option " + Quoted(name)
                                                 : "unexpected argument " + Quoted(word);
            return result;
        }
        std::string value;
        // A flag given as "--sparse=yes" is refused rather than its value being ignored.
        if (option->valueName.empty()) {
            if (equals != std::string::npos) {
                result.error = std::string(option->name) + " takes no value";
                return result;
            }
        } else if (equals != std::string::npos) {
            value = word.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            result.error = std::string(option->name) + " needs a value " + std::string(option->valueName);
            return result;
        }
        // Only the value is checked, since a name that matched the table is already plain ASCII.
        if (!IsUtf8(value)) {
            result.error =
                std::string(option->name) + ": " + Quoted(value) + " is not UTF-8 text; file names are taken as UTF-8";
            return result;
        }
        // The set is keyed by the table's long name, so "-h -h" or "-h --help" count as the same
        // option twice. The views point into the static table and stay valid.
        if (!option->repeatable && !seen.insert(option->name).second) {
            result.error = std::string(option->name) + " is given more than once";
            return result;
        }
        const std::string error = option->set(result.options, value);
        if (!error.empty()) {
            result.error = std::string(option->name) + ": " + error;
            return result;
        }
    }
    // These checks form one else-if chain, so only the first combination that fails is reported.
    if (result.options.watchOnly && !result.options.watch)
        result.error = "--watch-only: only with --watch";
    else if (result.options.watch && (result.options.card || result.options.allCards || !result.options.cardDevices.empty()))
        result.error = "--watch: takes no --card; it fuses the cards inserted after it starts";
    else if (!result.options.pieces.empty() && !result.options.board)
        result.error = "--piece: only with --board";
    else if (result.options.board == engine::WindowBoard().name && !result.options.pieces.empty())
        result.error = "--piece: board " + engine::WindowBoard().name +
                       " is the window's own layout: its images come from --bootloader, --kernel and --rootfs";
    else if (result.options.bmap && (result.options.noBmap || result.options.sparse))
        result.error = std::string(result.options.noBmap ? "--no-bmap" : "--sparse") +
                       ": --bmap names the map to write by; give one of them";
    else if (result.options.drives.size() > 1 && !result.options.card && result.options.cardDevices.empty() &&
             !result.options.allCards && !result.options.watch)
        result.error = "--drive is given more than once: say which card to fuse with --card L";
    // The window's board is what a run without --board fuses.
    if (result.options.board == engine::WindowBoard().name)
        result.options.board.reset();
    return result;
}

// Every use of the named option is dropped along with its value, while each other option keeps its
// value beside it. A value is never mistaken for an option this way. For example,
// {"--card","E","--kernel","z"} without "--card" gives {"--kernel","z"}, and "--card=E" is dropped
// as one word.
std::vector<std::string> WithoutOption(const std::vector<std::string>& args, std::string_view name) {
    std::vector<std::string> kept;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        const bool withValue = word.starts_with("--") && word.find('=') != std::string::npos;
        const Option* option = FindOption(word.substr(0, word.find('=')));
        // A value is taken from the next word only when the option has one, it was not joined with
        // '=' and a next word exists. Unknown words are kept as they are.
        const bool valueFollows = option != nullptr && !option->valueName.empty() && !withValue && i + 1 < args.size();
        if (option != nullptr && option->name == name) {
            i += valueFollows ? 1 : 0;
            continue;
        }
        kept.push_back(word);
        if (valueFollows)
            kept.push_back(args[++i]);
    }
    return kept;
}

std::string FuseUsage() {
    // The fixed opening of the help text; the list of options after it comes from kOptions.
    std::string text =
        "usage: strovane fuse [options]\n"
        "       strovane verify [options]\n"
        "       strovane probe [options]\n"
        "\n"
        "Runs the fusing run of the dialog's START button without a screen: the drive\n"
        "check, then the bootloader, the kernel and the root file system, each when\n"
        "its image is given, with the same card layout, checks, read-back verification\n"
        "and messages. Options not given keep the dialog's values after start-up.\n"
        "verify reads the card back instead and compares each area with what that run\n"
        "would write there: one line per area, \"ok\" or the first sector that differs;\n"
        "exit status 0 when all match, 1 when one differs. It never writes.\n"
        "probe checks that the card really holds as many sectors as it reports: it\n"
        "saves what it will overwrite in an undo file on this machine, writes a\n"
        "marker (the sector's number and a random tag) into a band\n"
        "at the card's start and at the last, every power-of-two and a few random\n"
        "sectors and where BL1, BL2 and the kernel would go, reads each back\n"
        "unbuffered, reads samples across the whole card (a card that wraps at any\n"
        "size gives back a band marker there) and writes the saved contents back.\n"
        "\"L: capacity ok (N sectors)\", exit status 0; or \"L: fake capacity: ...\" with\n"
        "what the card holds at most, exit status 1. What an interrupted probe left\n"
        "on the card is put back by the next probe or fuse of that card.\n"
        "Before \"Fusing image done\" a run reads BL1, BL2 and the kernel area again,\n"
        "and the first and last sector of each root file-system chunk: a card that no\n"
        "longer holds what was written there (a fake or failing card) fails the run.\n"
        "\n"
        "options:\n";
    for (const Option& option : kOptions) {
        std::string head = "  ";
        // A short name is shown first, as in "  -h, --help".
        for (const ShortName& alias : kShortNames)
            if (alias.name == option.name)
                head += std::string(alias.shortName) + ", ";
        head += std::string(option.name);
        if (!option.valueName.empty())
            head += " " + std::string(option.valueName);
        text += head + "\n";
        // Wrap the help at 76 columns, indented under the option.
        std::string line = "      ";
        std::string_view rest = option.help;
        // Words are split on single spaces and packed into lines of at most 76 columns behind a
        // 6-space indent. A word that would go past column 76 starts a new line. A word longer
        // than 70 characters still sits alone on its own line past column 76, because a line is
        // never broken before its first word.
        while (!rest.empty()) {
            const std::size_t space = rest.find(' ');
            const std::string_view word = rest.substr(0, space);
            if (line.size() > 6 && line.size() + 1 + word.size() > 76) {
                text += line + "\n";
                line = "      ";
            }
            if (line.size() > 6)
                line += ' ';
            line += word;
            rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
        }
        text += line + "\n";
    }
    // The fixed closing of the help text: value syntax, mounts, images, output and exit statuses.
    text +=
        "\n"
        "A value may also follow its option after '=' (--card=E). A partition size\n"
        "without K or M keeps the unit already chosen (the default, or the settings\n"
        "file's). Every argument is UTF-8 text.\n"
        "\n"
        "mounted file systems of the card (Linux):\n"
        "  One the desktop mounted, in a folder below /media or /run/media, is\n"
        "  unmounted before the run writes over it (a NOTICE line says so). One\n"
        "  mounted under /mnt, or on /media or /run/media itself, was mounted by hand\n"
        "  and is never unmounted: a run that would write over it is refused, as is\n"
        "  one over a mount anywhere else. An unmount that fails refuses the run\n"
        "  before anything is written: \"ERROR: Can not write image file\", then a\n"
        "  NOTICE line with the mount point and the reason; exit status 1.\n"
        "\n"
        "images:\n"
        "  An image named by an option or by the settings file must be a readable\n"
        "  regular file; otherwise nothing is written and the exit status is 2. An\n"
        "  empty FILE (--kernel '') skips that image, as an empty path box does in the\n"
        "  dialog: the skipped step prints \"Something wrong!\" on standard output and\n"
        "  the run goes on with the next image.\n"
        "\n"
        "output:\n"
        "  standard output   \"from FILE.dat: IMAGE PATH\" for the four image paths of\n"
        "                    --settings (\"(none)\" for no image); \"card: ...\" naming\n"
        "                    the card before anything is written (letter, device or\n"
        "                    file, disk, size in sectors, model); \"Something wrong!\"\n"
        "                    (without a line end) for each image step skipped;\n"
        "                    \"bootloader: FROM to TO on drive L\" and \"kernel: FROM to TO\n"
        "                    on drive L\" when a range is set, and the root file-system\n"
        "                    progress \"rootfs:  N %\" (one line rewritten in place on a\n"
        "                    terminal, one line per chunk otherwise)\n"
        "  standard error    every message of the run as \"ERROR: text\" or \"NOTICE: text\",\n"
        "                    for example \"NOTICE: Fusing image done\"\n"
        "\n"
        "exit status:\n"
        "  0  the run completed (\"Fusing image done\")\n"
        "  1  the run stopped at a failure (an ERROR line says which)\n"
        "  2  bad arguments, or an image or settings file that cannot be used;\n"
        "     nothing was written\n"
        "  3  no image was given, so nothing was fused\n"
        "  4  the --record file could not be written (when it could not take a card's\n"
        "     first line, nothing was written to that card)\n"
        "\n"
        "example, a card image file of 3965190144 bytes (7744512 sectors):\n"
        "  truncate -s 3965190144 card.img\n"
        "  strovane fuse --drive E=card.img --bootloader u-boot.bin --kernel zImage\n";
    return text;
}

} // namespace cli
