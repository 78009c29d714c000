// The plan of "strovane fuse --dry-run": where each area would go, what it
// would hold, and the checks of the run it has passed to get there.
#include "cli/area_report.h"

#include "engine/card_layout.h"
#include "engine/window_board.h"
#include "engine/run_plan.h"
#include "platform/text/wide_format.h"

#include <cstdio>

namespace cli {

namespace {

using engine::CardArea;
using engine::CardLayout;

// Plain decimal, with no grouping.
std::string Number(ULONGLONG value) { return std::to_string(value); }

// The checks each area has passed when its step hands it over, in the
// words of the card layout.
std::string ChecksPassed(CardArea area, const CardLayout& layout) {
    // One sentence per area, built from the layout's own numbers, so the plan shows the same
    // bounds the run checked.
    switch (area) {
    case CardArea::bl1:
        return "partition sizes not 0; BL1 on the card, below the SDHC reserve (" + Number(layout.sdhcReserve) +
               " sectors) and the eFuse area (from sector " + Number(layout.EfuseStart()) + ")";
    case CardArea::bl2:
        // The bootloader partition size is shown next to the fixed block size so the two can be
        // compared.
        return "the " + Number(engine::kBl2BlockSectors) + "-sector block between sector 0 and BL1 (bootloader partition " +
               Number(layout.bootloaderSectors) + " sectors); the image inside the block";
    case CardArea::kernel:
        return "partition sizes not 0; the image inside its partition of " + Number(layout.kernelSectors) +
               " sectors, between sector 0 and BL2, before the eFuse area";
    case CardArea::rootfs:
        // The shift divides the byte limit by 2^30, giving whole GiB and dropping any remainder.
        return "the image under " + Number(engine::kRootfsLengthLimit >> 30) +
               " GiB; every chunk ends before the eFuse area (from sector " +
               Number(layout.EfuseStart()) + ") and stays off the areas written before it in the run";
    case CardArea::piece:
        return "the piece inside its slot, the slot on the card and off the other pieces' slots and the card's "
               "file systems in use";
    }
    // Reached only by a value outside the enum's cases.
    return "";
}

// A single line per area: its name, its first and last sectors, then its image bytes, BL1's
// checksum and its zero fill.
std::string AreaLine(const AreaRecord& record, bool mapped) {
    std::string line = std::string(engine::AreaName(record.area, record.piece)) + ": sectors " + Number(record.first) + " to " +
                       Number(record.last);
    // A mapped root file system reports ranges, chunks and the sectors actually written; each
    // count takes the singular when it is 1.
    if (record.area == CardArea::rootfs && mapped)
        line += " in " + Number(record.ranges) + (record.ranges == 1 ? " range" : " ranges") + " of the map, " +
                Number(record.writes) + (record.writes == 1 ? " chunk" : " chunks") + ", " + Number(record.sectors) +
                " sectors";
    else if (record.area == CardArea::rootfs || record.writes > 1)
        line += " in " + Number(record.writes) + (record.writes == 1 ? " chunk" : " chunks") + " of " +
                Number(engine::kChunkSectors) + " sectors";
    line += ": " + Number(record.imageBytes) + " bytes of image, ";
    if (record.area == CardArea::bl1) {
        char checksum[16];
        // The "0x%08x" format always gives 10 characters, e.g. 0x1234 becomes "0x00001234", which
        // fits in the 16-byte buffer with its terminating null.
        std::snprintf(checksum, sizeof checksum, "0x%08x", static_cast<unsigned>(record.checksum));
        line += "checksum " + std::string(checksum) + " in the last 4 bytes, ";
    }
    // Every line ends with the count of zero-fill bytes, even when that count is 0.
    return line + Number(record.fillBytes) + " bytes of zero fill";
}

// The plan's last line: what the run would write in all.
std::string TotalLine(const std::vector<AreaRecord>& areas) {
    // The sectors are summed in ULONGLONG, so many areas on a large card cannot overflow the
    // total.
    ULONGLONG sectors = 0;
    for (const AreaRecord& record : areas)
        sectors += record.sectors;
    // Two areas give "in 2 areas", while one gives "in 1 area".
    return "the run would start and write " + Number(sectors) + " sectors in " + Number(areas.size()) +
           (areas.size() == 1 ? " area" : " areas");
}

// What the piece's transform does to its bytes, or empty.
std::string TransformLine(const engine::Board& board, const AreaRecord& record) {
    // A piece is matched by name. A record with no piece name matches none, so it gets no
    // transform line.
    for (const engine::BoardPiece& piece : board.pieces) {
        if (record.piece == nullptr || piece.name != record.piece)
            continue;
        if (piece.transform == engine::BoardPiece::Transform::bl1Checksum)
            return "transform: the additive checksum of the slot in its last 4 bytes";
        // keepEnd is exclusive, which is why 1 is taken off: keepFirst 10 and keepEnd 20 are
        // printed as "bytes 10 to 19".
        if (piece.transform == engine::BoardPiece::Transform::keepPartitionTable)
            return "transform: bytes " + Number(piece.keepFirst) + " to " + Number(piece.keepEnd - 1) + " of sector " +
                   Number(record.first) + " keep what the card holds there (its partition table)";
    }
    return {};
}

} // namespace

std::vector<std::string> PlanLines(char letter, const engine::RunSettings& settings,
                                   const std::vector<AreaRecord>& areas, const std::optional<engine::ImageMap>& map) {
    // The layout is derived from the same settings the run would use, so the numbers in the check
    // sentences match the run.
    const CardLayout layout = CardLayout::Of(settings);
    std::vector<std::string> lines{
        "dry run on drive " + std::string(1, letter) + ": nothing is written",
        "drive check passed: a card of " + Number(layout.totalSectors) + " sectors (at most " +
            Number(engine::WindowLargestCard()) + ")"};
    for (const AreaRecord& record : areas) {
        // Only a root file system that has a map gets the ranges wording and the extra map line.
        const bool mapped = record.area == CardArea::rootfs && map;
        lines.push_back(AreaLine(record, mapped));
        if (mapped)
            lines.push_back("  map: " + MapText(*map) + ": the card's sectors between its ranges keep what they hold");
        lines.push_back("  checks passed: " + ChecksPassed(record.area, layout));
    }
    lines.push_back(TotalLine(areas));
    return lines;
}

// A board plan never uses a map, so AreaLine is called with mapped set to false.
std::vector<std::string> BoardPlanLines(char letter, const engine::Board& board, std::uint32_t totalSectors,
                                        const std::vector<AreaRecord>& areas) {
    std::vector<std::string> lines{
        "dry run on drive " + std::string(1, letter) + ": nothing is written",
        "board " + board.name + " (" + board.file + "): " + board.document,
        "drive check passed: a card of " + Number(totalSectors) + " sectors" +
            (board.largestCardSectors != 0 ? " (at most " + Number(board.largestCardSectors) + ")" : "")};
    for (const AreaRecord& record : areas) {
        lines.push_back(AreaLine(record, false));
        // The transform line is indented under its area, like the check line, and is left out when
        // TransformLine returns empty.
        if (const std::string transform = TransformLine(board, record); !transform.empty())
            lines.push_back("  " + transform);
        lines.push_back("  checks passed: " + ChecksPassed(record.area, CardLayout{}));
    }
    lines.push_back(TotalLine(areas));
    return lines;
}

} // namespace cli
