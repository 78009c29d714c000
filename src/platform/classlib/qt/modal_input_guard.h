// Holds off the operator's input to one window while a long operation lets
// that window handle its messages: clicks, keys, the wheel, the context menu
// and closing are swallowed; painting and moving go on. The window's
// buttons and lists are disabled for the time (so they look disabled and
// report themselves disabled to assistive technology, and a press through
// it does nothing); its boxes keep their look, so the figures the operation
// writes there stay easy to read. A busy cursor shows over the window. The
// focus comes back where it was. Other windows, such as message boxes opened
// meanwhile, are not affected.
#pragma once

#include <QCursor>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace platform::classlib {

class ModalInputGuard : public QObject {
    Q_OBJECT
public:
    // Guards window (a top-level widget) until the guard is destroyed; the
    // guard is a child of the window.
    explicit ModalInputGuard(QWidget* window);
    ~ModalInputGuard() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct SavedCursor {
        QPointer<QWidget> widget;
        std::optional<QCursor> cursor;  // nothing: the widget inherited its cursor
    };
    bool Guards(QObject* watched) const;

    QWidget* m_window;
    std::vector<SavedCursor> m_cursors;
    std::vector<QPointer<QWidget>> m_disabled;
    // The focus, when it sat on a control that was disabled; meanwhile the
    // window itself holds it.
    QPointer<QWidget> m_parkedFocus;
};

} // namespace platform::classlib
