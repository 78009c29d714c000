// The main dialog, unchanged, with one addition for running it without a
// screen: after every exchange into the controls (the moments the operator
// would see new values) it hands the ranges and the progress to the report,
// and the count of a compressed image's length as that count.
#pragma once

#include "cli/run_report.h"
#include "ui/VEXODlg.h"

namespace cli {

class CReportingDlg : public CVEXODlg {
public:
    explicit CReportingDlg(RunReport& report) : m_report(report) {}

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    void ShowImageCount(const CFile& image, int percent) override;

private:
    RunReport& m_report;
    bool m_counting = false;  // the progress box shows a count, not the root file system
};

} // namespace cli
