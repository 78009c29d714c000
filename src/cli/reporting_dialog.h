// The main dialog, unchanged, with additions for running it without a
// screen: after every exchange into the controls (the moments the operator
// would see new values) it hands the ranges and the progress to the report,
// and the count of a compressed image's length as that count; after every
// area written or read back it tells the report how many bytes the run has
// moved, and hands what was read back to the card's record.
#pragma once

#include "cli/card_record.h"
#include "cli/run_report.h"
#include "ui/VEXODlg.h"

#include <cstdint>

namespace cli {

class CReportingDlg : public CVEXODlg {
public:
    // record may be null (no --record).
    CReportingDlg(RunReport& report, CardRecord* record) : m_report(report), m_record(record) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    int WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) override;
    int ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) override;
    void ShowImageCount(const std::u16string& path, int percent) override;

private:
    void Moved(engine::CardArea area, DWORD sectors);

    RunReport& m_report;
    CardRecord* m_record;
    std::uint64_t m_moved = 0;
    std::uint64_t m_total = 0;  // what the run will move, from its plan
    bool m_counting = false;  // the progress box shows a count, not the root file system
};

} // namespace cli
