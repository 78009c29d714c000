/*
 * Gives Win32 dialog controls the accessible names and descriptions computed from their dialog
 * template. AnswerForControls makes sure COM is initialised on the calling thread. It then pairs
 * each control with its text by position and subclasses the control, with a heap-allocated Spoken
 * as the subclass data. For each WM_GETOBJECT asking for the client object, ControlProcedure wraps
 * the system's standard object in a SpokenControl. That wrapper overrides the name and
 * description, reports the control unavailable and refuses its default action while the root
 * window is disabled, and forwards every other call. On WM_NCDESTROY the subclass is removed and
 * its Spoken freed.
 */
#include "platform/classlib/win32/accessible_controls.h"

#include "platform/classlib/accessible_names.h"

#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <string>
#include <vector>

namespace platform::classlib {
namespace {

// Together with ControlProcedure, this id names the subclass, so SetWindowSubclass and
// RemoveWindowSubclass refer to the same one.
constexpr UINT_PTR kSubclassId = 0x5A11;
// The interface identifiers come from the interfaces' own declarations:
// the import library's IID_ data symbols do not link statically.

struct Spoken {
    std::wstring name;  // empty: the system's own name (the control's title)
    // Empty: the system's own description is used.
    std::wstring description;
};

// Copies by length, so the BSTR holds exactly the text; by COM rules the caller frees it.
BSTR Copy(const std::wstring& text) { return SysAllocStringLen(text.data(), static_cast<UINT>(text.size())); }

// Overrides apply only to the control itself, never to child elements such as a list's items.
bool Self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

// A COM object is deleted by its own Release, never through its interface,
// which has no virtual destructor by design.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The system's own accessible object for a control, with the name, the
// description and the availability given above; everything else is the
// system's answer.
class SpokenControl final : public IAccessible {
public:
    // Takes over the reference the caller holds on system and releases it in the final Release.
    SpokenControl(IAccessible* system, HWND control, const Spoken& spoken)
        : m_system(system), m_control(control), m_spoken(spoken) {}
    SpokenControl(const SpokenControl&) = delete;
    SpokenControl& operator=(const SpokenControl&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
        if (!out)
            return E_POINTER;
        // The three interfaces this class implements answer with itself. Any other request goes to
        // the system object, so the result then carries that object's identity.
        if (IsEqualIID(riid, __uuidof(IUnknown)) || IsEqualIID(riid, __uuidof(IDispatch)) ||
            IsEqualIID(riid, __uuidof(IAccessible))) {
            *out = static_cast<IAccessible*>(this);
            AddRef();
            return S_OK;
        }
        return m_system->QueryInterface(riid, out);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The last reference frees the system object and then this one; the private destructor
        // leaves Release as the only way to end it.
        const ULONG left = --m_references;
        if (left == 0) {
            m_system->Release();
            delete this;
        }
        return left;
    }

    // IDispatch calls pass to the system object unchanged.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override { return m_system->GetTypeInfoCount(count); }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
        return m_system->GetTypeInfo(index, locale, info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override {
        return m_system->GetIDsOfNames(riid, names, count, locale, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override {
        return m_system->Invoke(id, riid, locale, flags, params, result, exception, argError);
    }

    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override {
        // For a child element, or when no name override is set, the system answers; this is how a
        // titled control keeps its title as its name.
        if (!Self(child) || m_spoken.name.empty())
            return m_system->get_accName(child, name);
        if (!name)
            return E_POINTER;
        *name = Copy(m_spoken.name);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override {
        if (!Self(child) || m_spoken.description.empty())
            return m_system->get_accDescription(child, description);
        if (!description)
            return E_POINTER;
        *description = Copy(m_spoken.description);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override {
        // The system's state comes first, and the flag is added only when the call succeeded with
        // a VT_I4 value.
        const HRESULT result = m_system->get_accState(child, state);
        // A dialog that holds off input is disabled as a whole; its
        // controls are then unavailable too.
        const HWND dialog = GetAncestor(m_control, GA_ROOT);
        if (SUCCEEDED(result) && state && state->vt == VT_I4 && dialog && !IsWindowEnabled(dialog))
            state->lVal |= STATE_SYSTEM_UNAVAILABLE;
        return result;
    }

    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override { return m_system->get_accParent(parent); }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override { return m_system->get_accChildCount(count); }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** dispatch) override {
        return m_system->get_accChild(child, dispatch);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override {
        return m_system->get_accValue(child, value);
    }
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override {
        return m_system->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override { return m_system->get_accHelp(child, help); }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override {
        return m_system->get_accHelpTopic(file, child, topic);
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override {
        return m_system->get_accKeyboardShortcut(child, shortcut);
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* child) override { return m_system->get_accFocus(child); }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* children) override {
        return m_system->get_accSelection(children);
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override {
        return m_system->get_accDefaultAction(child, action);
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override { return m_system->accSelect(flags, child); }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override {
        return m_system->accLocation(left, top, width, height, child);
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override {
        return m_system->accNavigate(direction, start, end);
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long x, long y, VARIANT* child) override {
        return m_system->accHitTest(x, y, child);
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override {
        // Checked on each call, so a press fails while the dialog holds off input and works again
        // once it is enabled.
        const HWND dialog = GetAncestor(m_control, GA_ROOT);
        if (dialog && !IsWindowEnabled(dialog))
            return E_FAIL;  // no press while the dialog holds off input
        return m_system->accDoDefaultAction(child);
    }
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT child, BSTR name) override { return m_system->put_accName(child, name); }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT child, BSTR value) override {
        return m_system->put_accValue(child, value);
    }

private:
    // Private, so the object ends only through Release.
    ~SpokenControl() = default;

    IAccessible* m_system;
    HWND m_control;
    Spoken m_spoken;
    // Starts at 1 for the reference of whoever created it.
    std::atomic<ULONG> m_references{1};
};

#pragma GCC diagnostic pop

// Answers WM_GETOBJECT for the control's client object with the object
// above; the spoken texts live as long as the subclass.
LRESULT CALLBACK ControlProcedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                  DWORD_PTR data) {
    // The Spoken stored as subclass data; each SpokenControl copies it, so clients never point
    // into it.
    auto* spoken = reinterpret_cast<Spoken*>(data);
    // lParam is compared as a 32-bit LONG because OBJID_CLIENT is negative and the 64-bit lParam
    // may carry it without sign extension.
    if (message == WM_GETOBJECT && static_cast<LONG>(lParam) == OBJID_CLIENT) {
        IAccessible* system = nullptr;
        if (SUCCEEDED(CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&system)))) {
            // The new object holds one reference; LresultFromObject takes one of its own, so the
            // Release that follows leaves it held only by the client.
            auto* answer = new SpokenControl(system, control, *spoken);
            const LRESULT result = LresultFromObject(__uuidof(IAccessible), wParam, answer);
            answer->Release();
            // On failure or a zero result, the message falls through to the default handling
            // below.
            if (result > 0)
                return result;
        }
    }
    // WM_NCDESTROY is the last message the window gets, so the subclass and its texts end here;
    // DefSubclassProc still runs afterwards.
    if (message == WM_NCDESTROY) {
        RemoveWindowSubclass(control, ControlProcedure, kSubclassId);
        delete spoken;
    }
    return DefSubclassProc(control, message, wParam, lParam);
}

} // namespace

void AnswerForControls(const std::vector<HWND>& controls, const resources::DialogTemplate& dialogTemplate) {
    // Handing an object to an accessibility client goes through COM.
    static thread_local const bool comReady = [] {
        const HRESULT started = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        return SUCCEEDED(started) || started == RPC_E_CHANGED_MODE;  // already started, either way
    }();
    if (!comReady)
        return;
    // Texts come in template order and match controls by index; entries beyond the shorter list
    // are ignored.
    const std::vector<AccessibleText> texts = AccessibleTexts(dialogTemplate);
    for (std::size_t i = 0; i < controls.size() && i < texts.size(); ++i) {
        const AccessibleText& text = texts[i];
        // A titled control gets an empty name, so the system reads its title; each text is widened
        // unit by unit through the wstring range constructor.
        auto* spoken = new Spoken{text.titled ? std::wstring() : std::wstring(text.name.begin(), text.name.end()),
                                  std::wstring(text.description.begin(), text.description.end())};
        // A failed subclass leaves nothing owning the texts, so they are freed at once.
        if (!SetWindowSubclass(controls[i], ControlProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(spoken)))
            delete spoken;
    }
}

} // namespace platform::classlib
