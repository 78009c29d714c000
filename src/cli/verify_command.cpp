// The lines of "strovane verify": each area the run would write, compared
// with what the card holds there.
#include "cli/area_report.h"

#include "platform/text/wide_format.h"

namespace cli {

// The map's kind name, then its file and that file's sha256 only when the map names a file; a map
// with an empty file is its kind alone.
std::string MapText(const engine::ImageMap& map) {
    std::string text = engine::MapKindName(map.kind);
    if (!map.file.empty())
        text += " " + platform::text::ToUtf8(map.file) + " (sha256 " + map.sha256 + ")";
    return text;
}

// One line per record, in the records' order, each the area's name and its outcome. A record that
// does not match is expected to carry firstDifference, since both failure lines read it.
std::vector<std::string> VerifyLines(const std::vector<AreaRecord>& areas, const std::optional<engine::ImageMap>& map) {
    std::vector<std::string> lines;
    for (const AreaRecord& record : areas) {
        std::string line = std::string(engine::AreaName(record.area, record.piece)) + ": ";
        // Only a matching root file system area with a map given reports its ranges; e.g. 3 ranges
        // over 2048 sectors reads "3 ranges of the map", with sectors times kSectorSize bytes. A
        // single range is "range".
        if (record.Matches() && record.area == engine::CardArea::rootfs && map)
            line += "ok (" + std::to_string(record.ranges) + (record.ranges == 1 ? " range" : " ranges") + " of the map, " +
                    std::to_string(record.sectors * engine::kSectorSize) + " bytes compared)";
        else if (record.Matches())
            line += "ok";
        else if (record.unreadable)
            line += "can not be read from sector " + std::to_string(*record.firstDifference);
        else
            line += "differs from sector " + std::to_string(*record.firstDifference);
        lines.push_back(line);
    }
    return lines;
}

} // namespace cli
