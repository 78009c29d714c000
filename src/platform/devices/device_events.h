// The system's own notices that disks came, went or changed: udev's events
// for block devices on Linux (a card inserted into a reader, a loop device
// attached), device-change notifications on Windows (a volume arrived or
// was removed). Whoever waits learns only that something changed and reads
// the drives again; a waiting that the system cannot serve says so once.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace platform::devices {

class DeviceEvents {
public:
    DeviceEvents();
    ~DeviceEvents();
    DeviceEvents(const DeviceEvents&) = delete;
    DeviceEvents& operator=(const DeviceEvents&) = delete;

    // Empty when the system's notices arrive; else why not.
    const std::string& Problem() const;

    // Waits at most `timeout` for a notice; true when one (or more) came,
    // all of them taken. An interrupt (Ctrl+C) ends the wait early.
    bool WaitForChange(std::chrono::milliseconds timeout);

    struct State;  // each system's own

private:
    std::unique_ptr<State> m_state;
};

} // namespace platform::devices
