/*
 * Maps an MB_ style onto a QMessageBox and its answer back onto an ID. RunMessageBox hands the
 * call to the test hook when one is set. Otherwise it takes the icon from the style's icon bits
 * and the buttons from its button bits, adds the buttons in table order, makes the first one the
 * default and runs the box modally. It then looks up the clicked button in the same table to get
 * its ID; when none matches, the box answers as its last button. DefaultOwner chooses the parent
 * when the caller gives none.
 */
#include "platform/classlib/qt/message_box.h"

#include "platform/classlib/wnd.h"
#include "platform/classlib/modal_answers.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <array>

namespace platform::classlib {
namespace {

// The low four bits pick the buttons; a value with no entry in kButtonSets falls back to the first
// set, MB_OK.
constexpr UINT kButtonsMask = 0x0000000F;
// The next four bits pick the icon; a value with no entry in kIcons shows no icon.
constexpr UINT kIconMask = 0x000000F0;

// Each set holds at most two buttons in the order they are added; MB_OK fills only its first slot.
struct ButtonSet {
    UINT style;
    std::array<std::pair<QMessageBox::StandardButton, int>, 2> buttons;  // NoButton ends the list
};
constexpr std::array kButtonSets = {
    ButtonSet{MB_OK, {{{QMessageBox::Ok, IDOK}, {QMessageBox::NoButton, 0}}}},
    ButtonSet{MB_OKCANCEL, {{{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}}},
    ButtonSet{MB_YESNO, {{{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}}},
};

struct IconKind {
    UINT style;
    QMessageBox::Icon icon;
};
constexpr std::array kIcons = {
    IconKind{MB_ICONSTOP, QMessageBox::Critical},
    IconKind{MB_ICONQUESTION, QMessageBox::Question},
    IconKind{MB_ICONEXCLAMATION, QMessageBox::Warning},
    IconKind{MB_ICONINFORMATION, QMessageBox::Information},
};

const ButtonSet& ButtonsFor(UINT style) {
    for (const ButtonSet& set : kButtonSets)
        if (set.style == (style & kButtonsMask))
            return set;
    return kButtonSets.front();
}

QMessageBox::Icon IconFor(UINT style) {
    for (const IconKind& kind : kIcons)
        if (kind.style == (style & kIconMask))
            return kind.icon;
    return QMessageBox::NoIcon;
}

} // namespace

// A box raised from inside a modal dialog goes over that dialog. When there is none, it goes over
// the active window, then over the main window's widget. It gets null when there is no application
// object or no main window.
QWidget* DefaultOwner() {
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    const CWinApp* app = AfxGetApp();
    return app && app->m_pMainWnd ? app->m_pMainWnd->GetWidget() : nullptr;
}

int RunMessageBox(QWidget* owner, const std::u16string& text, const std::u16string& caption, UINT style) {
    if (const auto& hook = GetMessageBoxHook())
        return hook(MessageBoxCall{text, caption, style});

    SystemMessageBox box(IconFor(style), QString::fromStdU16String(caption), QString::fromStdU16String(text),
                    QMessageBox::NoButton, owner ? owner : DefaultOwner());
    // Assistive technology reads the box's text as its description.
    box.setAccessibleDescription(QString::fromStdU16String(text));
    const ButtonSet& set = ButtonsFor(style);
    // Starts as the first button so that a one-button set answers with it; the loop moves it on to
    // each later listed button.
    int escapeResult = set.buttons.front().second;
    for (const auto& [button, result] : set.buttons) {
        if (button == QMessageBox::NoButton)
            break;
        box.addButton(button);
        escapeResult = result;  // the last button also answers Esc and the close button
    }
    // The first listed button (Ok or Yes) is the one Enter presses.
    box.setDefaultButton(static_cast<QPushButton*>(box.button(set.buttons.front().first)));
    box.exec();
    // A box that ends without a listed button reported as clicked falls through to escapeResult.
    for (const auto& [button, result] : set.buttons)
        if (button != QMessageBox::NoButton && box.clickedButton() == box.button(button))
            return result;
    return escapeResult;
}

} // namespace platform::classlib
