// The storage layer's Windows calls in this test program: the recording
// stand-in the test under way installed, never the system's own.
#include "recording_system.h"

namespace recording {
namespace {

std::unique_ptr<platform::storage::SystemCalls>& Installed() {
    static std::unique_ptr<platform::storage::SystemCalls> calls;
    return calls;
}

} // namespace

void Install(std::unique_ptr<platform::storage::SystemCalls> calls) { Installed() = std::move(calls); }

} // namespace recording

namespace platform::storage {

// Between tests, a stand-in of its own: no call reaches the system.
SystemCalls& Windows() {
    std::unique_ptr<SystemCalls>& calls = recording::Installed();
    if (!calls)
        calls = std::make_unique<recording::RecordingSystem>();
    return *calls;
}

} // namespace platform::storage
