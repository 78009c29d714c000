// The letter the drive list has selected, as the range boxes show it.
#pragma once

#include "platform/classlib/afx.h"

namespace ui {

// The letter selected in the drive list, "D" to "Z"; empty without a selection.
inline CString SelectedDriveText(const CComboBox& drives) {
    CString text;
    const int selected = drives.GetCurSel();
    if (selected != CB_ERR)
        drives.GetLBText(selected, text);
    return text;
}

} // namespace ui
