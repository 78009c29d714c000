#include "cli/reporting_dialog.h"

namespace cli {

void CReportingDlg::DoDataExchange(CDataExchange* pDX) {
    CVEXODlg::DoDataExchange(pDX);
    if (pDX->m_bSaveAndValidate)
        return;
    m_report.Range("bootloader", m_strBlFrom.Str(), m_strBlTo.Str(), m_strBlDrive.Str());
    m_report.Range("kernel", m_strKernelFrom.Str(), m_strKernelTo.Str(), m_strKernelDrive.Str());
    if (!m_counting)
        m_report.Progress(m_strProgress.Str());
}

void CReportingDlg::ShowImageCount(const CFile& image, int percent) {
    m_report.Count(image.GetFilePath().Str(), percent);
    m_counting = true;
    CVEXODlg::ShowImageCount(image, percent);
    m_counting = false;
}

} // namespace cli
