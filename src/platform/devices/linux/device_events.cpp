// udev's events through libudev's monitor: the events udevd sends once its
// rules have run, so that the device node and its properties are ready when
// the drives are read again. Only block devices are listened to.
#include "platform/devices/device_events.h"

#include <libudev.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::devices {

namespace {

constexpr const char* kUdevControl = "/run/udev/control";

// udevd answers on its control socket while it runs. A socket file left by
// a udevd that is gone refuses the connection, and then no event ever
// arrives: only a connection that is taken shows udevd is there.
bool UdevAnswers() {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, kUdevControl, sizeof address.sun_path - 1);
    const bool answers = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answers;
}

} // namespace

struct DeviceEvents::State {
    udev* context = nullptr;
    udev_monitor* monitor = nullptr;
    std::string problem;
    ~State() {
        if (monitor != nullptr)
            udev_monitor_unref(monitor);
        if (context != nullptr)
            udev_unref(context);
    }
};

DeviceEvents::DeviceEvents() : m_state(std::make_unique<State>()) {
    State& s = *m_state;
    s.context = udev_new();
    if (s.context != nullptr)
        s.monitor = udev_monitor_new_from_netlink(s.context, "udev");
    if (s.monitor == nullptr || udev_monitor_filter_add_match_subsystem_devtype(s.monitor, "block", nullptr) < 0 ||
        udev_monitor_enable_receiving(s.monitor) < 0) {
        s.problem = "cannot listen to udev's device events";
        return;
    }
    if (access(kUdevControl, F_OK) != 0)
        s.problem = "udev is not running (no /run/udev/control): no card insertion will be noticed";
    else if (!UdevAnswers())
        s.problem = "udev does not answer on /run/udev/control (a socket left by a udev that is gone): no card "
                    "insertion would be noticed";
}

DeviceEvents::~DeviceEvents() = default;

const std::string& DeviceEvents::Problem() const { return m_state->problem; }

bool DeviceEvents::WaitForChange(std::chrono::milliseconds timeout) {
    if (m_state->monitor == nullptr)
        return false;
    pollfd watched{udev_monitor_get_fd(m_state->monitor), POLLIN, 0};
    if (poll(&watched, 1, static_cast<int>(timeout.count())) <= 0)
        return false;
    bool changed = false;
    while (udev_device* device = udev_monitor_receive_device(m_state->monitor)) {
        changed = true;
        udev_device_unref(device);
    }
    // One insertion raises an event for the disk and one for each
    // partition: the drives are read once udev has handled them all.
    if (changed)
        if (udev_queue* queue = udev_queue_new(m_state->context)) {
            for (int wait = 0; wait < 200 && udev_queue_get_queue_is_empty(queue) == 0; ++wait)
                usleep(10000);
            udev_queue_unref(queue);
        }
    return changed;
}

} // namespace platform::devices
