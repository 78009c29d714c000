/*
 * Classifies dialog template items by their window class and style bits, and turns their titles
 * into the text a reader hears. ClassOf maps a class given by ordinal or by name onto WindowClass.
 * The predicates and SpokenTitle build on ClassOf.
 */
#include "platform/classlib/dialog_item_kind.h"

#include "window_styles.h"

#include <array>

namespace platform::classlib {
namespace {

struct ClassName {
    WORD ordinal;
    const char16_t* name;
    WindowClass kind;
};
// The four recognised classes; any other class is unknown.
constexpr std::array kClasses = {
    ClassName{CTL_BUTTON, u"button", WindowClass::button},
    ClassName{CTL_EDIT, u"edit", WindowClass::edit},
    ClassName{CTL_STATIC, u"static", WindowClass::staticText},
    ClassName{CTL_COMBOBOX, u"combobox", WindowClass::comboBox},
};

std::u16string Lower(std::u16string text) {
    for (char16_t& c : text)
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    return text;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

} // namespace

WindowClass ClassOf(const resources::ResId& windowClass) {
    for (const ClassName& known : kClasses) {
        // An ordinal class matches by number and a named one by its ASCII-lowercased name, so
        // "EDIT" and "Edit" both give edit.
        if (windowClass.ordinal ? *windowClass.ordinal == known.ordinal : Lower(windowClass.name) == known.name)
            return known.kind;
    }
    return WindowClass::unknown;
}

bool IsGroupBox(const resources::DialogItem& item) {
    return ClassOf(item.windowClass) == WindowClass::button && (item.style & BS_TYPEMASK) == BS_GROUPBOX;
}

bool IsTextLabel(const resources::DialogItem& item) {
    // A static whose title is an ordinal has no text, so it is not a label.
    return ClassOf(item.windowClass) == WindowClass::staticText && (item.style & SS_TYPEMASK) != SS_ICON &&
           !item.title.ordinal;
}

bool IsShown(const resources::DialogItem& item) { return (item.style & WS_VISIBLE) != 0; }

std::u16string WithoutPrefixes(const std::u16string& text) {
    std::u16string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The character after '&' is kept and the '&' dropped: "Save &As" gives "Save As" and
        // "A&&B" gives "A&B". A lone '&' at the end stays.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

std::u16string SpokenTitle(const resources::DialogItem& item) {
    // A title given by ordinal has no text to say, so the result is empty.
    if (item.title.ordinal)
        return {};
    const bool noPrefix = ClassOf(item.windowClass) == WindowClass::staticText && (item.style & SS_NOPREFIX);
    std::u16string text = noPrefix ? item.title.name : WithoutPrefixes(item.title.name);
    std::size_t first = 0;
    while (first < text.size() && IsBlank(text[first]))
        ++first;
    std::size_t last = text.size();
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

} // namespace platform::classlib
