// Device-change notifications on Windows, taken by a hidden window of its
// own on a thread of its own, which wakes whoever waits. Two sources reach
// it: the WM_DEVICECHANGE broadcasts the system sends every top-level window
// of the desktop when a volume arrives or is removed, and the notifications
// the window registers for, of disk and volume devices coming and going.
// A console program, and a service, may sit in a session that no broadcast
// reaches; only the registered notifications reach it there, and so a
// watch whose registration the system refuses is told it will hear nothing
// and reads the drives on its own.
#include "platform/devices/device_events.h"

#include <windows.h>
#include <dbt.h>
#include <initguid.h>
#include <winioctl.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::devices {

struct DeviceEvents::State {
    std::mutex lock;
    std::condition_variable woken;
    bool changed = false;
    std::atomic<HWND> window{nullptr};
    DWORD threadId = 0;
    std::thread listener;
    std::string problem;
};

namespace {

const wchar_t kWindowClass[] = L"StrovaneDeviceEvents";

// The devices whose coming and going is registered for: a card reader's
// disk, and the volumes the system mounts from a card.
const GUID* const kInterfaceClasses[] = {&GUID_DEVINTERFACE_DISK, &GUID_DEVINTERFACE_VOLUME};

LRESULT CALLBACK DeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DEVICECHANGE && (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
        auto* state = reinterpret_cast<DeviceEvents::State*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (state != nullptr) {
            const std::lock_guard<std::mutex> hold(state->lock);
            state->changed = true;
            state->woken.notify_all();
        }
        return TRUE;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A top-level window that is never shown, which broadcasts reach; where the
// session gives no such window, a message-only one, which still takes the
// registered notifications.
HWND MakeWindow(HINSTANCE instance) {
    const HWND window =
        CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    if (window != nullptr)
        return window;
    return CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
}

// The window's registrations, one for each interface class the system took;
// the error of the last one refused.
std::vector<HDEVNOTIFY> Register(HWND window, DWORD* refusal) {
    std::vector<HDEVNOTIFY> registered;
    for (const GUID* interfaceClass : kInterfaceClasses) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = *interfaceClass;
        if (const HDEVNOTIFY notify = RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE))
            registered.push_back(notify);
        else
            *refusal = GetLastError();
    }
    return registered;
}

std::string SystemError(DWORD error) { return " (system error " + std::to_string(error) + ")"; }

} // namespace

DeviceEvents::DeviceEvents() : m_state(std::make_unique<State>()) {
    State* state = m_state.get();
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    state->listener = std::thread([state, &ready] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DeviceWindowProc;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        RegisterClassW(&windowClass);
        const HWND window = MakeWindow(windowClass.hInstance);
        DWORD refusal = 0;
        std::vector<HDEVNOTIFY> registered;
        if (window == nullptr) {
            state->problem = "cannot make a window for the system's device notifications" + SystemError(GetLastError());
        } else {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
            registered = Register(window, &refusal);
        }
        // Broadcasts alone may never come in this session: without a
        // registration nothing is sure to arrive.
        if (window != nullptr && registered.empty())
            state->problem = "the system refuses to send disk and volume notifications" + SystemError(refusal);
        state->window = window;
        state->threadId = GetCurrentThreadId();
        ready.set_value();
        MSG message;
        while (window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        for (const HDEVNOTIFY notify : registered)
            UnregisterDeviceNotification(notify);
    });
    started.wait();
}

DeviceEvents::~DeviceEvents() {
    if (m_state->window.load() != nullptr)
        PostThreadMessageW(m_state->threadId, WM_QUIT, 0, 0);
    // The window goes with its thread.
    m_state->listener.join();
}

const std::string& DeviceEvents::Problem() const { return m_state->problem; }

bool DeviceEvents::WaitForChange(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(m_state->lock);
    m_state->woken.wait_for(hold, timeout, [&] { return m_state->changed; });
    const bool changed = m_state->changed;
    m_state->changed = false;
    return changed;
}

} // namespace platform::devices
