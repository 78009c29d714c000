/*
 * Holds off input to one top-level window through an application-wide event filter. For any widget
 * inside that window, the filter swallows the input events in kSwallowed and claims shortcut
 * overrides; it also refuses the window's close. The constructor saves cursors and sets busy ones,
 * disables the enabled buttons and lists, and parks the focus on the window when it sat in one of
 * them. The destructor removes the filter, then restores the enabled state, the cursors and the
 * focus, in that order. The guard is a QObject child of the window.
 */
#include "platform/classlib/qt/modal_input_guard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

#include <algorithm>
#include <array>

namespace platform::classlib {
namespace {

// Paint, resize and move events are not listed, so the window keeps drawing and can be moved while
// guarded.
constexpr std::array kSwallowed = {
    QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick, QEvent::Wheel,
    QEvent::KeyPress,         QEvent::KeyRelease,         QEvent::Shortcut,            QEvent::ContextMenu,
    QEvent::TouchBegin,       QEvent::TouchUpdate,        QEvent::TouchEnd,            QEvent::TabletPress,
    QEvent::TabletRelease,    QEvent::DragEnter,          QEvent::DragMove,            QEvent::Drop,
    QEvent::InputMethod,
};

bool Swallowed(QEvent::Type type) {
    return std::find(kSwallowed.begin(), kSwallowed.end(), type) != kSwallowed.end();
}

// Only buttons and lists are disabled; edit boxes stay enabled with their normal look, and their
// input is swallowed instead.
bool Dimmed(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QComboBox*>(widget);
}

} // namespace

ModalInputGuard::ModalInputGuard(QWidget* window) : QObject(window), m_window(window) {
    // An inherited cursor is saved as nothing, so the destructor unsets it rather than pinning a
    // copy on the window.
    m_cursors.push_back({window, window->testAttribute(Qt::WA_SetCursor) ? std::optional(window->cursor()) : std::nullopt});
    window->setCursor(Qt::BusyCursor);
    QWidget* focus = window->focusWidget();
    for (QWidget* child : window->findChildren<QWidget*>()) {
        // Only children with a cursor of their own need changing; the rest inherit the window's
        // busy cursor.
        if (child->testAttribute(Qt::WA_SetCursor)) {
            m_cursors.push_back({child, child->cursor()});
            child->setCursor(Qt::BusyCursor);
        }
        // Controls that were already disabled stay out of m_disabled, so the destructor does not
        // enable them.
        if (!Dimmed(child) || !child->isEnabled())
            continue;
        if (focus && (focus == child || child->isAncestorOf(focus))) {
            // Disabling the focused control would pass the focus on.
            m_parkedFocus = focus;
            // The focus moves before setEnabled(false), so Qt cannot pass it to the next control
            // in the tab chain.
            window->setFocus(Qt::OtherFocusReason);
        }
        child->setEnabled(false);
        m_disabled.emplace_back(child);
    }
    // Installed on the application rather than the window, because a filter on the window would
    // not see events sent straight to its children.
    qApp->installEventFilter(this);
}

ModalInputGuard::~ModalInputGuard() {
    qApp->removeEventFilter(this);
    // QPointer entries read null for widgets destroyed meanwhile, and these are skipped.
    for (const QPointer<QWidget>& widget : m_disabled)
        if (widget)
            widget->setEnabled(true);
    for (SavedCursor& saved : m_cursors) {
        QWidget* widget = saved.widget;
        if (!widget)
            continue;
        if (saved.cursor)
            widget->setCursor(*saved.cursor);
        else
            widget->unsetCursor();
    }
    // Back where it was, unless the program moved it meanwhile.
    if (m_parkedFocus && m_window->focusWidget() == m_window)
        m_parkedFocus->setFocus(Qt::OtherFocusReason);
}

// Stops at the nearest widget among watched and its ancestors. That widget belongs to the guard
// only when its top-level window is the guarded one, so message boxes and other windows pass.
// Objects with no widget ancestor answer false.
bool ModalInputGuard::Guards(QObject* watched) const {
    for (QObject* object = watched; object; object = object->parent()) {
        if (auto* widget = qobject_cast<QWidget*>(object))
            return widget->window() == m_window;
    }
    return false;
}

bool ModalInputGuard::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::ShortcutOverride && Guards(watched)) {
        // Claimed so that no shortcut fires; the key press that follows is
        // swallowed below.
        event->accept();
        return true;
    }
    // Only the window itself is refused a close; close events aimed at other widgets pass through.
    if (type == QEvent::Close && watched == m_window) {
        event->ignore();
        return true;
    }
    if (Swallowed(type) && Guards(watched)) {
        event->accept();
        return true;
    }
    return false;
}

} // namespace platform::classlib
