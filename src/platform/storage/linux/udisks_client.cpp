// The disk service reached with sd-bus: each call is made and answered on
// the calling thread, and nothing of the bus runs on after it, so that a
// command-line run ends with its last call (a bus thread still reading
// while the program's statics are torn down would print the toolkit's
// warnings into the run's output).
#include "platform/storage/linux/udisks_client.h"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

namespace platform::storage::udisks {
namespace {

constexpr const char* kService = "org.freedesktop.UDisks2";
constexpr const char* kBlock = "org.freedesktop.UDisks2.Block";
constexpr const char* kFilesystem = "org.freedesktop.UDisks2.Filesystem";
constexpr const char* kDrive = "org.freedesktop.UDisks2.Drive";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
// Opening may wait for the user to answer polkit's password dialog.
constexpr std::uint64_t kAskTimeoutMs = 10 * 60 * 1000;
constexpr std::uint64_t kQueryTimeoutMs = 30 * 1000;
constexpr std::uint64_t kUnmountTimeoutMs = 2 * 60 * 1000;
constexpr std::uint64_t kEjectTimeoutMs = 30 * 1000;

// Errors that mean no service answered, rather than that it refused.
constexpr std::string_view kMissing[] = {
    "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
    "org.freedesktop.DBus.Error.Disconnected",   "org.freedesktop.DBus.Error.NoServer",
    "org.freedesktop.DBus.Error.FileNotFound",   "org.freedesktop.DBus.Error.Spawn.ServiceNotFound",
};

bool IsMissingService(std::string_view errorName) {
    for (const std::string_view name : kMissing)
        if (errorName == name)
            return true;
    return false;
}

// The service's object of a block device: its kernel name with every byte
// other than a letter or digit written as _ and two hex digits.
std::string BlockObject(const std::string& kernelName) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string path = "/org/freedesktop/UDisks2/block_devices/";
    for (const unsigned char c : kernelName) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            path += static_cast<char>(c);
        } else {
            path += '_';
            path += kHex[c >> 4];
            path += kHex[c & 15];
        }
    }
    return path;
}

struct BusUnref {
    void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using Message = std::unique_ptr<sd_bus_message, MessageUnref>;

// The system bus, connected on first use and kept for the process: polkit
// answers for this connection's process, once.
sd_bus* Bus(Failure* failure) {
    static const std::unique_ptr<sd_bus, BusUnref> bus = [] {
        sd_bus* opened = nullptr;
        return std::unique_ptr<sd_bus, BusUnref>(sd_bus_open_system(&opened) >= 0 ? opened : nullptr);
    }();
    if (!bus) {
        failure->serviceMissing = true;
        failure->text = "no system bus";
    }
    return bus.get();
}

// A method call on one of the service's objects, its arguments appended by
// append; the call may ask the user (polkit's dialog) before it answers. A
// connection serves one thread at a time: the station ejects each card
// from that card's own thread.
template <typename Append>
Message Call(const std::string& object, const char* interface, const char* method, std::uint64_t timeoutMs,
             Failure* failure, Append append) {
    static std::mutex oneAtATime;
    const std::lock_guard<std::mutex> hold(oneAtATime);
    sd_bus* bus = Bus(failure);
    if (bus == nullptr)
        return nullptr;
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kService, object.c_str(), interface, method) < 0) {
        failure->text = "no call could be made to " + std::string(kService);
        return nullptr;
    }
    const Message call(raw);
    if (sd_bus_message_set_allow_interactive_authorization(call.get(), 1) < 0 || append(call.get()) < 0) {
        failure->text = "no call could be made to " + std::string(kService);
        return nullptr;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (sd_bus_call(bus, call.get(), timeoutMs * 1000, &error, &reply) < 0) {
        failure->errorName = error.name ? error.name : "";
        failure->serviceMissing = IsMissingService(failure->errorName);
        failure->text = std::string(error.message ? error.message : "no answer") + " (" + failure->errorName + ")";
        sd_bus_error_free(&error);
        return nullptr;
    }
    return Message(reply);
}

int NoOptions(sd_bus_message* call) { return sd_bus_message_append(call, "a{sv}", 0); }

// Properties.Get of one of the service's objects; the reply is positioned on
// the property's variant.
Message Property(const std::string& object, const char* interface, const char* name, Failure* failure) {
    return Call(object, kProperties, "Get", kQueryTimeoutMs, failure,
                [&](sd_bus_message* call) { return sd_bus_message_append(call, "ss", interface, name); });
}

bool BoolProperty(const std::string& object, const char* interface, const char* name) {
    Failure failure;
    const Message reply = Property(object, interface, name, &failure);
    int value = 0;
    return reply && sd_bus_message_read(reply.get(), "v", "b", &value) >= 0 && value != 0;
}

std::string PathProperty(const std::string& object, const char* interface, const char* name) {
    Failure failure;
    const Message reply = Property(object, interface, name, &failure);
    const char* value = nullptr;
    if (!reply || sd_bus_message_read(reply.get(), "v", "o", &value) < 0 || value == nullptr)
        return {};
    return value;
}

// The udisks2 package puts the file by which the system bus starts its
// service here; without it, the package is not installed.
bool ServiceInstalled() {
    return ::access("/usr/share/dbus-1/system-services/org.freedesktop.UDisks2.service", F_OK) == 0;
}

} // namespace

Opened OpenDevice(const std::string& kernelName, bool write, int flags) {
    Opened opened;
    const Message reply =
        Call(BlockObject(kernelName), kBlock, "OpenDevice", kAskTimeoutMs, &opened.failure, [&](sd_bus_message* call) {
            return sd_bus_message_append(call, "sa{sv}", write ? "rw" : "r", 1, "flags", "i", flags);
        });
    if (!reply) {
        opened.refusedByPolicy = opened.failure.errorName.starts_with("org.freedesktop.UDisks2.Error.NotAuthorized");
        return opened;
    }
    int descriptor = -1;
    if (sd_bus_message_read(reply.get(), "h", &descriptor) < 0 || descriptor < 0) {
        opened.failure.text = "no descriptor from " + std::string(kService);
        return opened;
    }
    // The message's descriptor closes with it; the caller gets its own.
    opened.fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (opened.fd < 0)
        opened.failure.text = "descriptor not taken over";
    return opened;
}

bool Knows(const std::string& kernelName, Failure* failure) {
    return Property(BlockObject(kernelName), kBlock, "Device", failure) != nullptr;
}

bool Unmount(const std::string& kernelName, Failure* failure) {
    return Call(BlockObject(kernelName), kFilesystem, "Unmount", kUnmountTimeoutMs, failure, NoOptions) != nullptr;
}

Ejection EjectDriveOf(const std::string& kernelName) {
    const std::string drive = PathProperty(BlockObject(kernelName), kBlock, "Drive");
    if (drive.empty() || drive == "/")
        return {};
    // Each step the drive allows, in order: ejecting the medium, then
    // powering the drive off (a USB reader then disappears safely).
    struct Step {
        const char* allowedBy;
        const char* method;
        const char* done;
    };
    static constexpr Step kSteps[] = {{"Ejectable", "Eject", "ejected"}, {"CanPowerOff", "PowerOff", "powered off"}};
    Ejection ejection;
    for (const Step& step : kSteps) {
        if (!BoolProperty(drive, kDrive, step.allowedBy))
            continue;
        Failure failure;
        if (!Call(drive, kDrive, step.method, kEjectTimeoutMs, &failure, NoOptions)) {
            ejection.failed = std::string("the disk service's ") + step.method + " failed: " + Why(failure);
            break;
        }
        ejection.done += (ejection.done.empty() ? "" : ", ") + std::string(step.done);
    }
    return ejection;
}

std::string Why(const Failure& failure) {
    if (!failure.serviceMissing)
        return failure.text;
    // Root needs no disk service to open a card or unmount its file systems.
    const std::string asRoot = ::geteuid() == 0 ? "" : "run as root, or ";
    if (!ServiceInstalled())
        return asRoot + "install udisks2";
    return asRoot + "start the disk service (udisks2 is installed, but its service does not answer: " +
           failure.text + ")";
}

} // namespace platform::storage::udisks
