/*
 * Drives the main dialog inside the test process the way an operator would, so its card can be set
 * against the command line's. The constructor installs a global message box hook that records each
 * box and answers OK. Browse, Save and Load answer one file dialog with a given path, then remove
 * that hook. Choose and TypeNumber set a control and then run its handler. The destructor clears
 * both hooks.
 */
#include "cli/dialog_driver.h"

#include "platform/classlib/modal_answers.h"
#include "platform/text/wide_format.h"

#include <stdexcept>

namespace cli_test {

namespace {

using platform::text::FromUtf8;
using platform::text::ToUtf8;

// Builds lines such as "kernel: 121806 to 125712 on drive T", the form the command line prints, so
// the two can be compared directly.
std::string RangeLine(const char* what, const CString& from, const CString& to, const CString& drive) {
    return std::string(what) + ": " + ToUtf8(from.Str()) + " to " + ToUtf8(to.Str()) + " on drive " + ToUtf8(drive.Str());
}

void AnswerFileDialogWith(const std::string& path) {
    // The path is converted once and captured by value; each file dialog opened until the hook is
    // cleared gets IDOK with that path.
    platform::classlib::SetFileDialogHook([answer = FromUtf8(path)](const platform::classlib::FileDialogCall&) {
        return platform::classlib::FileDialogAnswer{IDOK, answer};
    });
}

} // namespace

DialogDriver::DialogDriver() {
    platform::classlib::SetMessageBoxHook([this](const platform::classlib::MessageBoxCall& box) {
        m_boxes.push_back(ToUtf8(box.caption) + ": " + ToUtf8(box.text));
        // Ranges are taken when the done box is shown; an empty From field adds no line for that
        // image.
        if (box.text == u"Fusing image done" && !m_dialog.m_strBlFrom.IsEmpty())
            m_ranges.push_back(RangeLine("bootloader", m_dialog.m_strBlFrom, m_dialog.m_strBlTo, m_dialog.m_strBlDrive));
        if (box.text == u"Fusing image done" && !m_dialog.m_strKernelFrom.IsEmpty())
            m_ranges.push_back(
                RangeLine("kernel", m_dialog.m_strKernelFrom, m_dialog.m_strKernelTo, m_dialog.m_strKernelDrive));
        // Every box is answered IDOK, so no box blocks the run.
        return IDOK;
    });
    if (!m_dialog.Create(IDD_VEXO_DIALOG))
        throw std::runtime_error("the main dialog cannot be built");
}

// The hooks are global and the message box hook captures this, so both are cleared before the
// object goes away.
DialogDriver::~DialogDriver() {
    platform::classlib::SetMessageBoxHook(nullptr);
    platform::classlib::SetFileDialogHook(nullptr);
}

void DialogDriver::PickDrive(char letter) {
    for (int item = 0; item < m_dialog.m_cbDrive.GetCount(); ++item) {
        CString text;
        m_dialog.m_cbDrive.GetLBText(item, text);
        // The list text must be the letter alone; the change handler is then called directly after
        // the selection.
        if (text.Str() == std::u16string(1, static_cast<char16_t>(letter))) {
            m_dialog.m_cbDrive.SetCurSel(item);
            m_dialog.OnCbnSelchangeDrive();
            return;
        }
    }
    throw std::runtime_error("no such drive letter in the list");
}

void DialogDriver::Browse(void (CVEXODlg::*onBrowse)(), const std::string& path) {
    AnswerFileDialogWith(path);
    (m_dialog.*onBrowse)();
    platform::classlib::SetFileDialogHook(nullptr);
}

// The number goes in as text, and the kill-focus handler reads it back as leaving the field would.
void DialogDriver::TypeNumber(int id, unsigned long value, void (CVEXODlg::*onKillfocus)()) {
    m_dialog.GetDlgItem(id)->SetWindowText(FromUtf8(std::to_string(value)).c_str());
    (m_dialog.*onKillfocus)();
}

void DialogDriver::Choose(CComboBox CVEXODlg::*list, int item, void (CVEXODlg::*onSelchange)()) {
    (m_dialog.*list).SetCurSel(item);
    (m_dialog.*onSelchange)();
}

void DialogDriver::Save(const std::string& path) {
    AnswerFileDialogWith(path);
    m_dialog.OnBnClickedSave();
    platform::classlib::SetFileDialogHook(nullptr);
}

void DialogDriver::Load(const std::string& path) {
    AnswerFileDialogWith(path);
    m_dialog.OnBnClickedLoad();
    platform::classlib::SetFileDialogHook(nullptr);
}

void DialogDriver::Start() {
    m_dialog.OnBnClickedStart();
}

} // namespace cli_test
