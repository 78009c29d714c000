// Device-change notifications on Windows: the system broadcasts
// WM_DEVICECHANGE to every top-level window when a volume arrives or is
// removed. A hidden window of its own, on a thread of its own, takes them
// and wakes whoever waits.
#include "platform/devices/device_events.h"

#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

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
        // A top-level window that is never shown: broadcasts reach it, as
        // they do not reach a message-only window.
        const HWND window = CreateWindowExW(0, kWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                            windowClass.hInstance, nullptr);
        if (window == nullptr)
            state->problem = "cannot receive the system's device notifications";
        else
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
        state->window = window;
        state->threadId = GetCurrentThreadId();
        ready.set_value();
        MSG message;
        while (window != nullptr && GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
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
