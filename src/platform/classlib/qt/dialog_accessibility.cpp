/*
 * Gives the toolkit's accessibility layer its own interfaces for the dialog classes. Dialog
 * windows and message boxes list only the children the operator sees, and a message box gives its
 * text as its value. A combo box gets a label-style name, its popup as actions and its view and
 * edit field as children. A read-only edit gives a text interface without being editable.
 * InstallDialogAccessibility registers the factory once, and ApplyAccessibleTexts separately sets
 * names and descriptions on a template-built dialog's widgets, paired by position.
 */
#include "platform/classlib/qt/dialog_accessibility.h"

#include "platform/classlib/qt/dialog_controls.h"
#include "platform/classlib/qt/dialog_window.h"
#include "platform/classlib/qt/message_box.h"

#include <QAbstractItemView>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>

namespace platform::classlib {
namespace {

// A menu counts only while visible, which is how the system menu joins the list while it is open.
// Other children count unless they are separate windows or explicitly hidden; isHidden, unlike
// isVisible, stays false for a control whose window is not yet shown. A label also needs text or a
// pixmap, so empty labels drop out.
bool ShownToTheOperator(const QWidget* child) {
    if (qobject_cast<const QMenu*>(child))
        return child->isVisible();  // the system menu, while it is open
    if (child->isWindow() || child->isHidden())
        return false;
    const auto* label = qobject_cast<const QLabel*>(child);
    return !label || !label->text().isEmpty() || !label->pixmap().isNull();
}

// A window whose accessible children are what the operator sees of it.
class ShownChildrenAccessible : public QAccessibleWidget {
public:
    ShownChildrenAccessible(QWidget* window, QAccessible::Role role) : QAccessibleWidget(window, role) {}

    // Each query rebuilds the filtered list, so count, lookup and index follow controls shown or
    // hidden since the last call; all three go through Children() so that their indices agree.
    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = Children();
        // An index outside the current list gives null.
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // An interface that is not backed by a widget cannot be among the children, so it gets -1.
        if (!child || !child->object() || !child->object()->isWidgetType())
            return -1;
        return static_cast<int>(Children().indexOf(static_cast<QWidget*>(child->object())));
    }

private:
    // Walks the window's direct QObject children; the cast skips children that are not widgets,
    // and ShownToTheOperator filters the rest.
    QList<QWidget*> Children() const {
        QList<QWidget*> shown;
        for (QObject* object : widget()->children())
            if (auto* child = qobject_cast<QWidget*>(object); child && ShownToTheOperator(child))
                shown.append(child);
        return shown;
    }
};

// A message box: its caption is its name, its text the value and the
// description.
class MessageBoxAccessible : public ShownChildrenAccessible {
public:
    explicit MessageBoxAccessible(QMessageBox* box) : ShownChildrenAccessible(box, QAccessible::AlertMessage) {}
    QString text(QAccessible::Text t) const override {
        // Only Value is taken from QMessageBox::text; Name and the other texts come from the
        // widget as usual.
        if (t == QAccessible::Value)
            return static_cast<const QMessageBox*>(widget())->text();
        return ShownChildrenAccessible::text(t);
    }
};

// A read-only box: text that can be read and selected, not edited.
class ReadOnlyBoxAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    // The EditableText role makes it read as a text field, while state() adds the read-only mark.
    explicit ReadOnlyBoxAccessible(QLineEdit* edit) : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        // Both flags are added to what the base reports, so focus and enabled state still come
        // from the widget.
        state.readOnly = true;
        state.selectableText = true;
        return state;
    }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Value ? Edit()->text() : QAccessibleWidget::text(t);
    }
    // Returning this object as the text interface lets assistive technology read characters,
    // cursor and selection; other interface types go to the base.
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    // A line edit has at most one selection, so only index 0 can report a range; any other index
    // reports 0..0.
    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index == 0 && Edit()->hasSelectedText()) {
            *start = Edit()->selectionStart();
            *end = Edit()->selectionEnd();
        }
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int) override { Edit()->deselect(); }
    // Qt takes a start and a length, so start 3, end 7 selects four characters; the selection
    // index is ignored since there is only one.
    void setSelection(int, int start, int end) override { Edit()->setSelection(start, end - start); }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    // mid also takes a length: start 2, end 5 gives three characters.
    QString text(int start, int end) const override { return Edit()->text().mid(start, end - start); }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    // Derives the box from font metrics: for offset 3 in "abcdef", x is the contents' left edge
    // plus the advance of "abc", the width is the advance of 'd', and the height is the whole
    // contents height. Offsets outside the text give an empty rectangle.
    QRect characterRect(int offset) const override {
        const QString text = Edit()->text();
        if (offset < 0 || offset >= text.size())
            return QRect();
        const QFontMetrics metrics(Edit()->font());
        const QRect contents = Edit()->contentsRect();
        const int x = contents.left() + metrics.horizontalAdvance(text.left(offset));
        const QRect local(x, contents.top(), metrics.horizontalAdvance(text.at(offset)), contents.height());
        return QRect(Edit()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        // Maps the global point into the edit and lets the widget pick the cursor position there.
        return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    // Reports the whole text as one run carrying no attributes.
    QString attributes(int, int* start, int* end) const override {
        *start = 0;
        *end = characterCount();
        return QString();
    }

private:
    QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
};

// A list of the dialog: named by its label like the boxes (the toolkit
// would name it by its current item), its item as its value, its drop-down
// list and its edit field as its children.
class ListAccessible : public QAccessibleWidget {
public:
    explicit ListAccessible(QComboBox* combo) : QAccessibleWidget(combo, QAccessible::ComboBox) {
        addControllingSignal(QStringLiteral("activated(int)"));
    }

    // Value is always the current item. Name falls back to the current item only when the widget
    // has no name of its own, so a list named by ApplyAccessibleTexts keeps its label.
    QString text(QAccessible::Text t) const override {
        const QString own = QAccessibleWidget::text(t);
        if (t == QAccessible::Value || (t == QAccessible::Name && own.isEmpty()))
            return Combo()->currentText();
        return own;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.expandable = true;
        // expanded follows the drop-down view's visibility, so it is true only while the list is
        // open.
        state.expanded = Combo()->view()->isVisible();
        state.editable = Combo()->isEditable();
        return state;
    }
    // The drop-down view is always child 0; the edit field follows only for an editable list.
    int childCount() const override { return static_cast<int>(Children().size()); }
    QAccessibleInterface* child(int index) const override {
        const QList<QWidget*> children = Children();
        return index >= 0 && index < children.size() ? QAccessible::queryAccessibleInterface(children[index]) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        // A non-widget object casts to null, which the list never holds, so it gets -1.
        return child ? static_cast<int>(Children().indexOf(qobject_cast<QWidget*>(child->object()))) : -1;
    }

    QStringList actionNames() const override {
        return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
    }
    // Both own actions toggle the popup and do nothing on a disabled list; any other action goes
    // to the base.
    void doAction(const QString& action) override {
        if (action != showMenuAction() && action != pressAction()) {
            QAccessibleWidget::doAction(action);
            return;
        }
        if (!Combo()->isEnabled())
            return;
        if (Combo()->view()->isVisible())
            Combo()->hidePopup();
        else
            Combo()->showPopup();
    }

private:
    QComboBox* Combo() const { return static_cast<QComboBox*>(widget()); }
    QList<QWidget*> Children() const {
        QList<QWidget*> children{Combo()->view()};
        if (Combo()->lineEdit())
            children.append(Combo()->lineEdit());
        return children;
    }
};

// Tests by cast in this order, so subclasses match too. An edit gets the read-only interface only
// if it is read-only when asked. Every other object gets null and keeps the toolkit's own
// interface. The class name argument is not used.
QAccessibleInterface* DialogAccessibleFactory(const QString&, QObject* object) {
    if (auto* dialog = qobject_cast<DialogWindow*>(object))
        return new ShownChildrenAccessible(dialog, QAccessible::Dialog);
    if (auto* box = qobject_cast<SystemMessageBox*>(object))
        return new MessageBoxAccessible(box);
    if (auto* combo = qobject_cast<DialogComboBox*>(object))
        return new ListAccessible(combo);
    auto* edit = qobject_cast<DialogEdit*>(object);
    if (edit && edit->isReadOnly())
        return new ReadOnlyBoxAccessible(edit);
    return nullptr;
}

} // namespace

void InstallDialogAccessibility() {
    // The function-local static runs installFactory only on the first call; later calls just read
    // the flag.
    static const bool installed = [] {
        QAccessible::installFactory(DialogAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void ApplyAccessibleTexts(const QList<QWidget*>& widgets, const std::vector<AccessibleText>& texts) {
    // Stops at the shorter list, so widgets past the end of texts keep their names and extra texts
    // are dropped.
    for (qsizetype i = 0; i < widgets.size() && i < static_cast<qsizetype>(texts.size()); ++i) {
        const AccessibleText& text = texts[static_cast<std::size_t>(i)];
        // When titled is set, the widget's name is left as it is and only the description is
        // written.
        if (!text.titled) {
            widgets[i]->setAccessibleName(QString::fromStdU16String(text.name));
            // A list's edit field is read as part of the list.
            if (auto* combo = qobject_cast<QComboBox*>(widgets[i]); combo && combo->lineEdit())
                combo->lineEdit()->setAccessibleName(QString::fromStdU16String(text.name));
        }
        // Written even when empty, so it replaces any earlier description.
        widgets[i]->setAccessibleDescription(QString::fromStdU16String(text.description));
    }
}

} // namespace platform::classlib
