// What a fusing run shows in the dialog: its messages in boxes the dialog
// owns, the settings taken in from the boxes, the range of the bootloader
// and kernel steps in their boxes with the card's letter, the root file
// system's progress, and the boxes cleared once every image is fused.
#include "device/diagnostic_output.h"
#include "platform/storage/access_notes.h"
#include "ui/VEXODlg.h"
#include "ui/selected_drive.h"

engine::Answer CVEXODlg::Tell(const std::u16string& text, const std::u16string& caption, engine::Buttons buttons) {
    const int answer = MessageBox(text.c_str(), caption.c_str(), buttons == engine::Buttons::yesNo ? MB_YESNO : MB_OK);
    return answer == IDYES ? engine::Answer::yes : answer == IDOK ? engine::Answer::ok : engine::Answer::no;
}

engine::RunSettings CVEXODlg::SettingsAsTyped() {
    // A box the exchange refuses keeps its member's value.
    UpdateData(TRUE);
    return Settings();
}

void CVEXODlg::ShowRange(engine::ImageStep step, const std::u16string& from, const std::u16string& to) {
    const bool bootloader = step == engine::ImageStep::bootloader;
    (bootloader ? m_strBlFrom : m_strKernelFrom) = CString(from);
    (bootloader ? m_strBlTo : m_strKernelTo) = CString(to);
    (bootloader ? m_strBlDrive : m_strKernelDrive) = ui::SelectedDriveText(m_cbDrive);
    UpdateData(FALSE);
}

void CVEXODlg::StepDone() {
    UpdateData(FALSE);
    UpdateWindow();
}

void CVEXODlg::ShowProgress(const std::u16string& text) {
    m_strProgress = CString(text);
    UpdateData(FALSE);
    UpdateWindow();
    PumpMessages();
}

void CVEXODlg::Diagnostic(const std::u16string& text) { device::PrintDiagnostic(text.c_str()); }

// The window shows the refusal's own message only; where a sink takes the
// reasons (the command line), the check that refused follows it as a line.
void CVEXODlg::RefusedBecause(const std::string& why) {
    platform::storage::ReportAccess(platform::storage::AccessNote::reason, why);
}

void CVEXODlg::RunDone() {
    m_strBlFrom.Empty();
    m_strBlTo.Empty();
    m_strBlDrive.Empty();
    m_strKernelFrom.Empty();
    m_strKernelTo.Empty();
    m_strKernelDrive.Empty();
    m_nRootfsStartSector = 0;
    m_strProgress.Empty();
    UpdateData(FALSE);
    UpdateWindow();
}
