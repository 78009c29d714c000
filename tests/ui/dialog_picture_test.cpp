// The main dialog as the operator sees it, drawn offscreen in the program's
// widget style: with each list item chosen in turn, every text the dialog
// shows fits its control, measured with the widgets' own fonts and the
// style's own margins; no label's text runs into another control; every
// list's arrow is as wide as the others'. ctest runs it at 96, 144 and 192
// dots per inch. With STROVANE_DIALOG_PICTURE set to a file name, the
// dialog as it opens is saved there (docs/dialog.png is made so).
#include "dialog_fixture.h"
#include "platform/classlib/qt/dialog_controls.h"
#include "platform/uiservices/ui_services.h"

#include <QGroupBox>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>

#include <cstdlib>
#include <map>

namespace {

// A label's text stands clear of the control its rectangle ends at.
constexpr int kLabelClearance = 2;

// The pixels a line edit draws its text in: the style's contents rectangle
// less the text margins and the edit's own margin of 2 at either side.
int TextRoom(const QLineEdit* edit) {
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->rect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// The text's width with the cursor after it, which is what the edit keeps
// in view without scrolling its start away.
int TextNeed(const QLineEdit* edit, const QString& text) {
    return edit->fontMetrics().horizontalAdvance(text) + 1 +
           edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, edit);
}

QString Where(const QWidget* widget) {
    return QString("control %1 (%2)").arg(platform::classlib::ControlId(widget)).arg(widget->accessibleName());
}

class DialogPicture : public DialogTest {
protected:
    static void SetUpTestSuite() {
        // The widget style and font the program sets up before its dialog.
        INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&init);
    }

    QList<QWidget*> Shown() const {
        QList<QWidget*> shown;
        for (QWidget* child : dlg->GetWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!child->isHidden())
                shown.append(child);
        return shown;
    }
    void Fails(const QWidget* widget, const QString& what, int need, int room) {
        misfits << QString("%1: \"%2\" needs %3 px, has %4").arg(Where(widget), what).arg(need).arg(room);
    }

    // Every item of every list, each shown in the list's edit field.
    void CheckLists() {
        for (QWidget* widget : Shown()) {
            auto* combo = qobject_cast<QComboBox*>(widget);
            if (!combo)
                continue;
            ASSERT_NE(combo->lineEdit(), nullptr);
            const int chosen = combo->currentIndex();
            for (int i = 0; i < combo->count(); ++i) {
                combo->setCurrentIndex(i);
                dlg->GetWidget()->grab();
                const QString text = combo->lineEdit()->text();
                EXPECT_EQ(text, combo->itemText(i));
                const int need = TextNeed(combo->lineEdit(), text);
                const int room = TextRoom(combo->lineEdit());
                if (need > room)
                    Fails(combo, text, need, room);
            }
            combo->setCurrentIndex(chosen);
        }
    }

    // Labels (within their rectangle and clear of its end, where the box
    // they name often begins), frame captions and button texts.
    void CheckTexts() {
        for (QWidget* widget : Shown()) {
            const QFontMetrics metrics = widget->fontMetrics();
            if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
                const QString text = label->text().trimmed();
                const QRect room = label->contentsRect();
                const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
                const QRect need = metrics.boundingRect(room, flags, text);
                if (need.width() + kLabelClearance > room.width())
                    Fails(label, text, need.width() + kLabelClearance, room.width());
                if (need.height() > room.height())
                    Fails(label, text + " (lines)", need.height(), room.height());
            } else if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
                const int need = metrics.horizontalAdvance(frame->title());
                if (need >= frame->width())
                    Fails(frame, frame->title(), need, frame->width());
            } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
                const int need = metrics.horizontalAdvance(button->text()) + margin;
                if (need > button->width())
                    Fails(button, button->text(), need, button->width());
            }
        }
    }

    // A label's text, where its alignment puts it, stands clear of every
    // other control: "Start Sector" ends before the box it names begins.
    void CheckLabelsClearOfControls() {
        for (QWidget* widget : Shown()) {
            auto* label = qobject_cast<QLabel*>(widget);
            if (!label || label->text().isEmpty())
                continue;
            const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            QRect text = label->fontMetrics().boundingRect(label->contentsRect(), flags, label->text().trimmed());
            text.translate(label->geometry().topLeft());
            text.adjust(-kLabelClearance, 0, kLabelClearance, 0);
            for (QWidget* other : Shown()) {
                if (other != label && !qobject_cast<QGroupBox*>(other) && !qobject_cast<QLabel*>(other) &&
                    text.intersects(other->geometry()))
                    misfits << QString("%1: \"%2\" runs into %3").arg(Where(label), label->text(), Where(other));
            }
        }
    }

    // The lists' arrows, each as wide as the widest.
    void CheckListArrows() {
        std::map<int, QStringList> byWidth;
        for (QWidget* widget : Shown()) {
            auto* combo = qobject_cast<QComboBox*>(widget);
            if (!combo)
                continue;
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            option.subControls = QStyle::SC_All;
            const QRect arrow =
                combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
            byWidth[arrow.width()] << Where(combo);
        }
        if (byWidth.size() > 1)
            for (const auto& [width, lists] : byWidth)
                misfits << QString("list arrows %1 px wide: %2").arg(width).arg(lists.join(", "));
    }

    QStringList misfits;
};

TEST_F(DialogPicture, EveryShownTextFitsItsControl) {
    WithDialog([&] {
        CheckTexts();
        CheckLists();
        CheckLabelsClearOfControls();
        CheckListArrows();
        if (const char* picture = std::getenv("STROVANE_DIALOG_PICTURE")) {
            EXPECT_TRUE(dlg->GetWidget()->grab().save(QString::fromLocal8Bit(picture)));
        }
    });
    EXPECT_TRUE(misfits.empty()) << misfits.join('\n').toStdString();
}

} // namespace
