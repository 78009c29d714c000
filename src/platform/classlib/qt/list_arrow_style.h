// The drop-down lists of a dialog in the program's widget style, with the
// arrow narrowed as far as the list's longest item needs: a list laid out
// for the Windows dialog font (30 to 33 dialog units) otherwise shows
// "64 KB" as "4 KB" in the standard arrow's room. Lists with room to spare
// keep the standard arrow.
#pragma once

#include <QProxyStyle>

namespace platform::classlib {

class ListArrowStyle : public QProxyStyle {
    Q_OBJECT
public:
    // Over the application's current style.
    ListArrowStyle();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
                         const QWidget* widget) const override;
};

// Gives a list its style, owned by the list.
void UseListArrowStyle(QWidget* list);

} // namespace platform::classlib
