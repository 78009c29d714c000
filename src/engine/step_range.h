// The range the bootloader and kernel steps show: the first and last sector
// of their plan and the drive letter, in the dialog's boxes for that step.
#pragma once

#include "engine/run_plan.h"
#include "engine/step_reporting.h"
#include "ui/VEXODlg.h"

namespace engine {

struct RangeBoxes {
    CString CVEXODlg::*from;
    CString CVEXODlg::*to;
    CString CVEXODlg::*drive;
};

inline constexpr RangeBoxes kBootloaderRange{&CVEXODlg::m_strBlFrom, &CVEXODlg::m_strBlTo, &CVEXODlg::m_strBlDrive};
inline constexpr RangeBoxes kKernelRange{&CVEXODlg::m_strKernelFrom, &CVEXODlg::m_strKernelTo,
                                         &CVEXODlg::m_strKernelDrive};

inline void ShowRange(CVEXODlg& dlg, const RangeBoxes& boxes, const StepPlan& plan) {
    dlg.*boxes.from = SectorText(plan.rangeFrom);
    dlg.*boxes.to = SectorText(plan.rangeTo);
    dlg.*boxes.drive = SelectedDriveText(dlg.m_cbDrive);
    dlg.UpdateData(FALSE);
}

} // namespace engine
