// The lines of "strovane verify": each area the run would write, compared
// with what the card holds there.
#include "cli/area_report.h"

namespace cli {

std::vector<std::string> VerifyLines(const std::vector<AreaRecord>& areas) {
    std::vector<std::string> lines;
    for (const AreaRecord& record : areas) {
        std::string line = std::string(engine::AreaName(record.area)) + ": ";
        if (record.Matches())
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
