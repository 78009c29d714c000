/*
 * Gives a dialog one tooltip window with every descendant control registered as a tool, and
 * answers each tool's text request by asking the control tooltip provider, keyed by the dialog ID
 * of the control the request comes from. AddControlTips needs the controls to exist already;
 * AnswerControlTip runs from the dialog's WM_NOTIFY handling.
 */
#include "platform/classlib/win32/control_tips.h"

#include "platform/classlib/control_tooltips.h"
#include "platform/classlib/wnd.h"

#include <commctrl.h>

#include <string>

namespace platform::classlib {
namespace {

// Carries both windows through EnumChildWindows' single LPARAM.
struct Registration {
    HWND dialog;
    HWND tips;
};

BOOL CALLBACK AddTool(HWND control, LPARAM registration) {
    const auto* with = reinterpret_cast<const Registration*>(registration);
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    // With TTF_IDISHWND, uId holds the control's handle, so a request's idFrom names the control;
    // TTF_SUBCLASS lets the tooltip watch the control's mouse itself.
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = with->dialog;  // asked for the text
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = LPSTR_TEXTCALLBACKW;
    SendMessageW(with->tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    // EnumChildWindows also visits nested windows, which is how a drop-down list's edit field gets
    // a tool.
    return TRUE;
}

// The dialog's control that window is, or lies inside (a list's edit field).
HWND DialogControlOf(HWND window, HWND dialog) {
    // Returns null when window does not lie inside dialog.
    while (window && GetParent(window) != dialog)
        window = GetParent(window);
    return window;
}

} // namespace

void AddControlTips(HWND dialog) {
    if (!GetControlToolTipProvider())
        return;
    const HWND tips = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX,
                                      CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, dialog, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
    if (!tips)
        return;
    Registration registration{dialog, tips};
    EnumChildWindows(dialog, AddTool, reinterpret_cast<LPARAM>(&registration));
}

bool AnswerControlTip(CWnd& owner, HWND dialog, LPARAM notification) {
    auto* request = reinterpret_cast<NMTTDISPINFOW*>(notification);
    if (request->hdr.code != TTN_GETDISPINFOW || !(request->uFlags & TTF_IDISHWND))
        return false;
    // One tip shows at a time; its text lives until the next is asked for.
    static std::u16string shown;
    const auto& provider = GetControlToolTipProvider();
    const HWND control = DialogControlOf(reinterpret_cast<HWND>(request->hdr.idFrom), dialog);
    // Without a provider, or for a window outside the dialog, the tip is empty.
    shown = provider && control ? provider(owner, GetDlgCtrlID(control)) : std::u16string();
    request->lpszText = AsWide(shown.data());
    request->hinst = nullptr;
    return true;
}

} // namespace platform::classlib
