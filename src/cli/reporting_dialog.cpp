#include "cli/reporting_dialog.h"

#include "engine/run_plan.h"

namespace cli {

namespace {

// The step an area belongs to, as the progress line names it.
const char* StepOf(engine::CardArea area) {
    static constexpr const char* kSteps[] = {"bootloader", "bootloader", "kernel", "rootfs"};
    return kSteps[static_cast<int>(area)];
}

} // namespace

void CReportingDlg::DoDataExchange(CDataExchange* pDX) {
    CVEXODlg::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate)
        return;
    m_report.Range("bootloader", m_strBlFrom.Str(), m_strBlTo.Str(), m_strBlDrive.Str());
    m_report.Range("kernel", m_strKernelFrom.Str(), m_strKernelTo.Str(), m_strKernelDrive.Str());
    if (!m_counting)
        m_report.Progress(m_strProgress.Str());
}

void CReportingDlg::ShowImageCount(const std::u16string& path, int percent) {
    m_report.Count(path, percent);
    m_counting = true;
    CVEXODlg::ShowImageCount(path, percent);
    m_counting = false;
}

void CReportingDlg::Moved(engine::CardArea area, DWORD sectors) {
    m_moved += std::uint64_t{sectors} * engine::kSectorSize;
    m_report.Moved(StepOf(area), m_moved, m_total > m_moved ? m_total : m_moved);
}

int CReportingDlg::WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) {
    if (m_total == 0) {
        // Every area is written once and read back once.
        for (const engine::StepPlan& step : m_runPlan->steps)
            for (const engine::AreaWrite& area : step.areas)
                m_total += 2 * std::uint64_t{area.sectors} * engine::kSectorSize;
        m_report.Moved(StepOf(write.area), 0, m_total);
    }
    const int written = CVEXODlg::WriteArea(write, buffer);
    if (written)
        Moved(write.area, write.sectors);
    return written;
}

int CReportingDlg::ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) {
    const int read = CVEXODlg::ReadArea(write, count, buffer);
    if (!read)
        return read;
    if (m_record != nullptr)
        m_record->ReadBack(write, count, buffer);
    // The area counts whole once read back (BL2 reads back only the
    // image's sectors of its block), so that a completed run shows 100 %.
    Moved(write.area, write.sectors);
    return read;
}

} // namespace cli
