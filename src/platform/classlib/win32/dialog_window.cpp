#include "platform/classlib/win32/dialog_window.h"

#include "platform/classlib/win32/accessible_controls.h"
#include "platform/classlib/win32/combo_item_tips.h"
#include "platform/classlib/win32/control_tips.h"
#include "platform/classlib/win32/fit_texts.h"

#include "platform/resources/resources.h"

namespace platform::classlib {

// Only the system's dialog class keeps the pointer in DWLP_USER.
DialogWindow* DialogWindow::Of(HWND hwnd) {
    constexpr ULONG_PTR kDialogClassAtom = 32770;
    if (!hwnd || GetClassLongPtrW(hwnd, GCW_ATOM) != kDialogClassAtom)
        return nullptr;
    return reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(hwnd, DWLP_USER));
}

const void* DialogWindow::Template(UINT templateId) {
    namespace res = platform::resources;
    m_templateId = templateId;
    const auto bytes = res::Find(res::ResId::Of(res::RT_DIALOG), res::ResId::Of(static_cast<WORD>(templateId)));
    if (!bytes || bytes->size() < 16)
        return nullptr;
    return bytes->data();
}

INT_PTR DialogWindow::RunModal(UINT templateId, HWND owner) {
    const void* dialogTemplate = Template(templateId);
    if (!dialogTemplate)
        return -1;
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(dialogTemplate), owner,
                                   Procedure, reinterpret_cast<LPARAM>(this));
}

HWND DialogWindow::CreateModeless(UINT templateId, HWND owner) {
    const void* dialogTemplate = Template(templateId);
    if (!dialogTemplate)
        return nullptr;
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), static_cast<LPCDLGTEMPLATEW>(dialogTemplate), owner,
                                      Procedure, reinterpret_cast<LPARAM>(this));
}

void DialogWindow::End(int result) {
    m_ended = true;
    if (m_hWnd)
        EndDialog(m_hWnd, result);
}

CMenu* DialogWindow::SystemMenu(bool revert) {
    if (!m_hWnd)
        return nullptr;
    if (revert) {
        GetSystemMenu(m_hWnd, TRUE);
        m_systemMenu.reset();
        return nullptr;
    }
    const HMENU menu = GetSystemMenu(m_hWnd, FALSE);
    if (!menu)
        return nullptr;
    if (!m_systemMenu || m_systemMenu->GetSafeHmenu() != menu)
        m_systemMenu = std::make_unique<CMenu>(&m_owner, menu);
    return m_systemMenu.get();
}

// The dialog manager makes the controls in the template's order, each below
// the one before; nothing when they do not match the template.
std::optional<std::pair<std::vector<HWND>, resources::DialogTemplate>> DialogWindow::TemplateControls() const {
    namespace res = platform::resources;
    const auto bytes = res::Find(res::ResId::Of(res::RT_DIALOG), res::ResId::Of(static_cast<WORD>(m_templateId)));
    auto dialogTemplate = bytes ? res::ParseDialog(*bytes) : std::nullopt;
    if (!dialogTemplate)
        return std::nullopt;
    std::vector<HWND> controls;
    for (HWND control = GetWindow(m_hWnd, GW_CHILD); control; control = GetWindow(control, GW_HWNDNEXT))
        controls.push_back(control);
    if (controls.size() != dialogTemplate->items.size())
        return std::nullopt;
    return std::pair{std::move(controls), std::move(*dialogTemplate)};
}

void DialogWindow::AnswerForAccessibility() {
    if (const auto found = TemplateControls())
        AnswerForControls(found->first, found->second);
}

void DialogWindow::FitControlTexts() {
    if (const auto found = TemplateControls())
        FitTexts(found->first, found->second, m_fonts);
}

INT_PTR CALLBACK DialogWindow::Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* window = reinterpret_cast<DialogWindow*>(lParam);
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        window->m_hWnd = hwnd;
        window->m_owner.Attach(hwnd);
        window->AnswerForAccessibility();
        // TRUE: the dialog manager gives the focus to the first tab stop.
        const BOOL focusFirst = window->m_owner.OnInitDialog();
        // Once the lists hold their items.
        window->FitControlTexts();
        AddControlTips(hwnd);
        return focusFirst;
    }
    DialogWindow* window = Of(hwnd);
    return window ? window->Handle(message, wParam, lParam) : FALSE;
}

// A control's notification (lParam names the control) that arrives while the
// data exchange holds them, while a long operation holds off the operator's
// input, or after the dialog has ended, acts on nothing.
bool DialogWindow::DropsCommand(WPARAM, LPARAM lParam) const {
    return lParam != 0 && (m_holds > 0 || m_ended || m_owner.InModalState());
}

INT_PTR DialogWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND:
        if (DropsCommand(wParam, lParam))
            return TRUE;
        if (HIWORD(wParam) == CBN_DROPDOWN)
            ShowItemTipsWhileOpen(reinterpret_cast<HWND>(lParam));
        break;
    case WM_NOTIFY:
        if (AnswerControlTip(m_owner, m_hWnd, lParam))
            return TRUE;
        break;
    case WM_DESTROY:
        // The controls go with the window: the objects bound to them let go.
        UnbindWindowTree(m_hWnd);
        return FALSE;
    case WM_NCDESTROY:
        SetWindowLongPtrW(m_hWnd, DWLP_USER, 0);
        m_hWnd = nullptr;
        m_systemMenu.reset();
        for (const HFONT font : m_fonts)
            DeleteObject(font);
        m_fonts.clear();
        return FALSE;
    default:
        break;
    }
    LRESULT result = 0;
    if (!m_owner.OnWndMsg(message, wParam, lParam, &result))
        return FALSE;  // the dialog manager's default handling
    // The few messages whose answer is the procedure's own result; every
    // other answer goes through DWLP_MSGRESULT.
    if (message == WM_QUERYDRAGICON)
        return static_cast<INT_PTR>(result);
    SetWindowLongPtrW(m_hWnd, DWLP_MSGRESULT, result);
    return TRUE;
}

} // namespace platform::classlib
