// Message boxes: the test hook when one is set, else a real QMessageBox with
// the buttons and icon of the MB_ style.
#pragma once

#include "platform/wintypes.h"

#include <QMessageBox>

#include <string>

namespace platform::classlib {

// The box the system shows: a QMessageBox of its own class, so that its
// accessible interface (dialog_accessibility.cpp) is ours.
class SystemMessageBox : public QMessageBox {
    Q_OBJECT
public:
    using QMessageBox::QMessageBox;
};

// Runs a modal box over owner (or the active window when owner is null) and
// returns the button it ended with (IDOK, IDCANCEL).
int RunMessageBox(QWidget* owner, const std::u16string& text, const std::u16string& caption, UINT style);

// The window a box or file dialog without an explicit owner belongs to.
QWidget* DefaultOwner();

} // namespace platform::classlib
