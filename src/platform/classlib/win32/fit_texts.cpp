#include "platform/classlib/win32/fit_texts.h"

#include "platform/classlib/dialog_item_kind.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <string>

namespace platform::classlib {
namespace {

// How many pixels smaller than the dialog font a control's font may be
// set, tried in this order. (A narrower font of the same height would keep
// the look better, but font engines disagree on what a narrower width means,
// and some shrink the whole text.)
constexpr std::array kSmallerBy = {1, 2, 3};

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

// The width of text in window's font, prefixes handled as a label does.
int TextWidth(HWND window, const std::wstring& text, UINT format) {
    const HDC dc = GetDC(window);
    const HGDIOBJ previous = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0)));
    RECT rect{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, format | DT_SINGLELINE | DT_CALCRECT);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return rect.right - rect.left;
}

bool Fits(const TextFit& fit) { return fit.need <= fit.room; }

TextFit MeasureList(HWND list) {
    TextFit widest;
    const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        const TextFit fit = MeasureListItem(list, i);
        widest = {std::max(widest.need, fit.need), fit.room};
    }
    return widest;
}

// Sets window's font smaller, step by step, until measure says it fits.
template <typename Measure>
void Shrink(HWND window, Measure measure, std::vector<HFONT>& fonts) {
    if (Fits(measure(window)))
        return;
    const auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW shape{};
    if (!dialogFont || !GetObjectW(dialogFont, sizeof shape, &shape))
        return;
    const LONG height = shape.lfHeight;
    for (const int smaller : kSmallerBy) {
        shape.lfHeight = height < 0 ? height + smaller : height - smaller;
        if (shape.lfHeight == 0)
            return;
        const HFONT font = CreateFontIndirectW(&shape);
        if (!font)
            return;
        fonts.push_back(font);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (Fits(measure(window)))
            return;
    }
}

} // namespace

TextFit MeasureLabel(HWND label) {
    const std::wstring text = TextOf(label);
    if (text.empty())
        return {};
    const bool noPrefix = GetWindowLongW(label, GWL_STYLE) & SS_NOPREFIX;
    RECT client{};
    GetClientRect(label, &client);
    return {TextWidth(label, text, noPrefix ? DT_NOPREFIX : 0) + kLabelClearance, client.right - client.left};
}

TextFit MeasureListItem(HWND list, int item) {
    COMBOBOXINFO info{};
    info.cbSize = sizeof info;
    if (!GetComboBoxInfo(list, &info))
        return {};
    const LRESULT length = SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(item), 0);
    if (length == CB_ERR)
        return {};
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(text.data()))));
    // An edit field shows its text between its margins, with the caret after it.
    const HWND field = info.hwndItem ? info.hwndItem : list;
    const LRESULT margins = info.hwndItem ? SendMessageW(info.hwndItem, EM_GETMARGINS, 0, 0) : 0;
    RECT room{};
    GetClientRect(field, &room);
    const int caret = 2;
    return {TextWidth(field, text, DT_NOPREFIX) + LOWORD(margins) + HIWORD(margins) + caret, room.right - room.left};
}

void FitTexts(const std::vector<HWND>& controls, const resources::DialogTemplate& dialogTemplate,
              std::vector<HFONT>& fonts) {
    for (std::size_t i = 0; i < controls.size() && i < dialogTemplate.items.size(); ++i) {
        const resources::DialogItem& item = dialogTemplate.items[i];
        if (!IsShown(item))
            continue;
        if (IsTextLabel(item)) {
            Shrink(controls[i], MeasureLabel, fonts);
        } else if (ClassOf(item.windowClass) == WindowClass::comboBox) {
            // The list's edit field takes the list's font.
            Shrink(controls[i], MeasureList, fonts);
        }
    }
}

} // namespace platform::classlib
