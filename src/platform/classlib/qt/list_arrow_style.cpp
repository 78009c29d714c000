#include "platform/classlib/qt/list_arrow_style.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

namespace platform::classlib {
namespace {

// The arrow keeps this much room for its glyph.
constexpr int kNarrowestArrow = 9;
// A line edit leaves this margin at either side of its text.
constexpr int kLineEditMargin = 2;

// What the list's edit field needs to show its longest item whole: the
// text, the cursor after it and the edit's margins.
int WidestItemNeed(const QComboBox* combo) {
    const QWidget* field = combo->lineEdit() ? static_cast<const QWidget*>(combo->lineEdit()) : combo;
    const QFontMetrics metrics = field->fontMetrics();
    const int cursor = field->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, field);
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
    return widest + 1 + cursor + 2 * kLineEditMargin;
}

} // namespace

ListArrowStyle::ListArrowStyle() : QProxyStyle(QApplication::style()->name()) {}

QRect ListArrowStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                                     const QWidget* widget) const {
    QRect rect = QProxyStyle::subControlRect(control, option, part, widget);
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    if (control != CC_ComboBox || !combo || (part != SC_ComboBoxArrow && part != SC_ComboBoxEditField))
        return rect;
    const int arrow = QProxyStyle::subControlRect(control, option, SC_ComboBoxArrow, widget).width();
    const int field = QProxyStyle::subControlRect(control, option, SC_ComboBoxEditField, widget).width();
    const int lacking = std::clamp(WidestItemNeed(combo) - field, 0, std::max(arrow - kNarrowestArrow, 0));
    return part == SC_ComboBoxArrow ? rect.adjusted(lacking, 0, 0, 0) : rect.adjusted(0, 0, lacking, 0);
}

void UseListArrowStyle(QWidget* list) {
    auto* style = new ListArrowStyle;
    style->setParent(list);
    list->setStyle(style);
}

} // namespace platform::classlib
