// The control tooltip provider's tips on Windows (control_tooltips.h): a
// tooltip window of the dialog's own knows every control, the edit field
// inside a drop-down list included, and asks the provider for the text each
// time it is about to show, so the tip says what the dialog shows then.
#pragma once

#include <windows.h>

class CWnd;

namespace platform::classlib {

// Gives the dialog's controls their tooltip window, which goes with the dialog.
void AddControlTips(HWND dialog);

// Answers a tooltip window's request for a control's text (WM_NOTIFY,
// TTN_GETDISPINFOW) from the provider; false for any other notification.
bool AnswerControlTip(CWnd& owner, HWND dialog, LPARAM notification);

} // namespace platform::classlib
