// Dialog data exchange: DoDataExchange run in one direction, and the three
// kinds of exchange the dialogs use (text, unsigned number, control object).
#include "platform/classlib/notification_hold.h"
#include "platform/classlib/wnd.h"
#include "platform/text/wide_format.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace {

// Thrown by CDataExchange::Fail, caught by UpdateData.
struct ExchangeAbandoned {};

// A number box reads at most this many characters of its text.
constexpr std::size_t kNumberTextLimit = 63;

// The number at the start of a box's text: blanks skipped, an optional plus
// sign, decimal digits, anything after them ignored ("12abc" is 12). Nothing
// when there are no digits, when a minus sign stands before them, or when
// the value does not fit 32 bits: the box asks for a positive integer, and a
// value taken modulo 2^32 ("-1", "4294967296") would be another size.
std::optional<DWORD> LeadingNumber(std::u16string_view text) {
    std::size_t i = 0;
    while (i < text.size() && platform::text::IsScanSpace(text[i]))
        ++i;
    if (i < text.size() && text[i] == u'+')
        ++i;
    const std::size_t firstDigit = i;
    std::uint64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(text[i] - u'0');
        if (value > UINT32_MAX)
            return std::nullopt;
    }
    if (i == firstDigit)
        return std::nullopt;
    return static_cast<DWORD>(value);
}

// Shows text in a box only when it shows something else: an unchanged box
// is not redrawn (or its caret moved) each time the dialog shows its
// members, such as after every rootfs chunk.
void ShowText(CWnd& control, const CString& text) {
    CString shown;
    control.GetWindowText(shown);
    if (shown != text)
        control.SetWindowText(text);
}

} // namespace

void CWnd::DoDataExchange(CDataExchange*) {}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    // Controls touched by the exchange (its message box, the focus going
    // back to a refused box) raise no notifications meanwhile.
    const platform::classlib::NotificationHold hold(*this);
    CDataExchange exchange(this, saveAndValidate);
    try {
        DoDataExchange(&exchange);
    } catch (const ExchangeAbandoned&) {
        return FALSE;
    }
    return TRUE;
}

HWND CDataExchange::PrepareCtrl(int idc) {
    m_idLastControl = idc;
    m_bEditLastControl = false;
    const CWnd* control = m_pDlgWnd->GetDlgItem(idc);
    return control ? control->GetSafeHwnd() : nullptr;
}

HWND CDataExchange::PrepareEditCtrl(int idc) {
    const HWND control = PrepareCtrl(idc);
    m_bEditLastControl = true;
    return control;
}

void CDataExchange::Fail() {
    if (m_bSaveAndValidate) {
        if (CWnd* control = m_pDlgWnd->GetDlgItem(m_idLastControl)) {
            control->SetFocus();
            if (m_bEditLastControl)
                control->SendMessage(EM_SETSEL, 0, -1);
        }
    }
    throw ExchangeAbandoned{};
}

void DDX_Text(CDataExchange* pDX, int idc, CString& value) {
    pDX->PrepareEditCtrl(idc);
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(idc);
    if (!control)
        return;
    if (pDX->m_bSaveAndValidate)
        control->GetWindowText(value);
    else
        ShowText(*control, value);
}

void DDX_Text(CDataExchange* pDX, int idc, DWORD& value) {
    pDX->PrepareEditCtrl(idc);
    CWnd* control = pDX->m_pDlgWnd->GetDlgItem(idc);
    if (!control)
        return;
    if (!pDX->m_bSaveAndValidate) {
        ShowText(*control, CString(platform::text::Format(u"%lu", value).c_str()));
        return;
    }
    CString text;
    control->GetWindowText(text);
    const std::optional<DWORD> number = LeadingNumber(std::u16string_view(text.Str()).substr(0, kNumberTextLimit));
    if (!number) {
        AfxMessageBox(u"Enter a positive integer.", MB_OK | MB_ICONEXCLAMATION);
        pDX->Fail();
    }
    value = *number;
}

void DDX_Control(CDataExchange* pDX, int idc, CWnd& control) {
    pDX->PrepareCtrl(idc);
    if (control.GetSafeHwnd())
        return;
    if (const CWnd* item = pDX->m_pDlgWnd->GetDlgItem(idc))
        control.AttachToWindowOf(*item);
}
