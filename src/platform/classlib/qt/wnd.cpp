// CWnd over a QWidget: binding objects to widgets, finding a dialog's
// controls, text, visibility, focus and the window's modal state.
#include "platform/classlib/qt/dialog_controls.h"
#include "platform/classlib/qt/dialog_window.h"
#include "platform/classlib/qt/modal_input_guard.h"
#include "platform/classlib/qt/widget_text.h"
#include "platform/classlib/wnd.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>
#include <unordered_map>

using platform::classlib::DialogWindow;

namespace {

// The objects bound to each widget, most recent last. When a widget goes
// away its objects are unbound, so none keeps a dangling pointer.
std::unordered_map<const QWidget*, std::vector<CWnd*>>& Bindings() {
    // A function-local static, so the map exists before the first Attach whatever the order of
    // static initialisation.
    static std::unordered_map<const QWidget*, std::vector<CWnd*>> bindings;
    return bindings;
}

// Erases every occurrence of object and drops the widget's key once its list is empty, so
// BoundObject never takes back() of an empty vector.
void Unbind(const QWidget* widget, CWnd* object) {
    auto it = Bindings().find(widget);
    if (it == Bindings().end())
        return;
    std::erase(it->second, object);
    if (it->second.empty())
        Bindings().erase(it);
}

CWnd* BoundObject(const QWidget* widget) {
    const auto it = Bindings().find(widget);
    // The most recently attached object answers for the widget.
    return it == Bindings().end() ? nullptr : it->second.back();
}

// A wrapper of the class that matches the widget, for GetDlgItem.
std::unique_ptr<CWnd> WrapperFor(QWidget* widget) {
    std::unique_ptr<CWnd> wrapper;
    if (qobject_cast<QComboBox*>(widget))
        wrapper = std::make_unique<CComboBox>();
    else if (qobject_cast<QLineEdit*>(widget))
        wrapper = std::make_unique<CEdit>();
    else if (qobject_cast<QAbstractButton*>(widget))
        wrapper = std::make_unique<CButton>();
    else
        wrapper = std::make_unique<CWnd>();
    // The wrapper is bound like any other object. GetDlgItem therefore finds it through
    // BoundObject next time, and it is detached when its widget is destroyed.
    wrapper->Attach(widget);
    return wrapper;
}

QWidget* FindControl(const QWidget* parent, int id) {
    // A dialog window answers from its own id map; any other parent searches all its descendants
    // and takes the first match.
    if (const auto* dialog = qobject_cast<const DialogWindow*>(parent))
        return dialog->Control(id);
    if (!parent)
        return nullptr;
    for (QWidget* child : parent->findChildren<QWidget*>())
        if (platform::classlib::ControlId(child) == id)
            return child;
    return nullptr;
}

} // namespace

// Unbinding here keeps the destroyed-signal handler from later calling Attach on a deleted object.
CWnd::~CWnd() { Attach(nullptr); }

void CWnd::Attach(QWidget* widget) {
    // Without this check, attaching to the same widget again would push this object into its list
    // twice.
    if (m_pWidget == widget)
        return;
    if (m_pWidget)
        Unbind(m_pWidget, this);
    m_pWidget = widget;
    if (!widget)
        return;
    auto [it, first] = Bindings().try_emplace(widget);
    it->second.push_back(this);
    // Only a widget's first binding connects its destroyed signal, so a single handler unbinds all
    // its objects.
    if (first) {
        QObject::connect(widget, &QObject::destroyed, [widget] {
            const auto found = Bindings().find(widget);
            if (found == Bindings().end())
                return;
            // The list is moved out and its key erased before any object detaches. Each
            // Attach(nullptr) calls Unbind, which then finds nothing left to change.
            const std::vector<CWnd*> bound = std::move(found->second);
            Bindings().erase(found);
            for (CWnd* object : bound)
                object->Attach(nullptr);
        });
    }
}

CWnd* CWnd::GetDlgItem(int id) const {
    QWidget* control = FindControl(m_pWidget, id);
    if (!control)
        return nullptr;
    if (CWnd* bound = BoundObject(control))
        return bound;
    // Only a dialog keeps temporary wrappers; any other window returns null for a control that
    // nobody bound.
    auto* dialog = dynamic_cast<CDialog*>(const_cast<CWnd*>(this));
    if (!dialog)
        return nullptr;
    auto& slot = dialog->m_tempControls[id];
    // A wrapper is rebuilt when its widget is no longer this control, for example after the old
    // control was destroyed and the wrapper was detached to null.
    if (!slot || slot->GetWidget() != control)
        slot = WrapperFor(control);
    return slot.get();
}

int CWnd::GetDlgCtrlID() const { return platform::classlib::ControlId(m_pWidget); }

void CWnd::SetWindowText(const char16_t* text) {
    // A null text sets the empty string.
    platform::classlib::SetWidgetText(m_pWidget, QString::fromStdU16String(text ? std::u16string(text) : u""));
}

void CWnd::GetWindowText(CString& text) const {
    text = CString(platform::classlib::WidgetText(m_pWidget).toStdU16String());
}

int CWnd::GetWindowTextLength() const {
    return static_cast<int>(platform::classlib::WidgetText(m_pWidget).size());
}

BOOL CWnd::ShowWindow(int cmdShow) {
    if (!m_pWidget)
        return FALSE;
    // Returns the earlier visibility; every command other than SW_HIDE shows the window.
    const BOOL wasVisible = m_pWidget->isVisible();
    m_pWidget->setVisible(cmdShow != SW_HIDE);
    return wasVisible;
}

BOOL CWnd::IsWindowVisible() const { return m_pWidget && m_pWidget->isVisible(); }

BOOL CWnd::EnableWindow(BOOL enable) {
    if (!m_pWidget)
        return FALSE;
    // Returns TRUE when the window was disabled before the call.
    const BOOL wasDisabled = !m_pWidget->isEnabled();
    m_pWidget->setEnabled(enable != FALSE);
    return wasDisabled;
}

BOOL CWnd::IsWindowEnabled() const { return m_pWidget && m_pWidget->isEnabled(); }

CWnd* CWnd::SetFocus() {
    QWidget* previous = QApplication::focusWidget();
    if (m_pWidget)
        m_pWidget->setFocus(Qt::OtherFocusReason);
    // The earlier focus is reported only when an object is bound to that widget; otherwise the
    // result is null.
    return previous ? BoundObject(previous) : nullptr;
}

BOOL CWnd::IsIconic() const { return m_pWidget && m_pWidget->isMinimized(); }

void CWnd::GetClientRect(LPRECT rect) const {
    if (!rect)
        return;
    *rect = RECT{0, 0, m_pWidget ? m_pWidget->width() : 0, m_pWidget ? m_pWidget->height() : 0};
}

// Paints now what is waiting to be painted (a changed progress text, say)
// and nothing else: the whole dialog is not redrawn for one changed box.
void CWnd::UpdateWindow() {
    // Flushes only the top-level window's pending UpdateRequest events; a hidden window is
    // skipped.
    if (m_pWidget && m_pWidget->isVisible())
        QCoreApplication::sendPostedEvents(m_pWidget->window(), QEvent::UpdateRequest);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    // wParam 1 asks for the big icon and 0 for the small one; the message's result is returned as
    // the earlier icon.
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? 1 : 0, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
    const auto* dialog = qobject_cast<const DialogWindow*>(m_pWidget);
    return dialog ? dialog->Icon(bigIcon) : nullptr;
}

CMenu* CWnd::GetSystemMenu(BOOL revert) {
    auto* dialog = qobject_cast<DialogWindow*>(m_pWidget);
    if (!dialog)
        return nullptr;
    // Reverting resets the dialog's menu and returns null, and a window that is not a DialogWindow
    // has no system menu here.
    if (revert) {
        dialog->ResetSystemMenu();
        return nullptr;
    }
    return &dialog->SystemMenu();
}

void CWnd::BeginModalState() {
    // Nested calls only count. The first call creates the guard on the top-level window, which
    // owns it as its QObject parent.
    if (++m_modalDepth == 1 && m_pWidget)
        new platform::classlib::ModalInputGuard(m_pWidget->window());
}

void CWnd::EndModalState() {
    if (m_modalDepth == 0)
        return;
    // The guard goes while the state still counts, so that the focus coming
    // back raises no notification.
    if (m_modalDepth == 1 && m_pWidget)
        delete m_pWidget->window()->findChild<platform::classlib::ModalInputGuard*>(QString(),
                                                                                    Qt::FindDirectChildrenOnly);
    --m_modalDepth;
}
