#include "platform/storage/linux/udisks_client.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QDBusVariant>
#include <QVariantMap>

#include <fcntl.h>
#include <unistd.h>

namespace platform::storage::udisks {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
// Opening may wait for the user to answer polkit's password dialog.
constexpr int kAskTimeoutMs = 10 * 60 * 1000;
constexpr int kQueryTimeoutMs = 30 * 1000;
constexpr int kUnmountTimeoutMs = 2 * 60 * 1000;
constexpr int kEjectTimeoutMs = 30 * 1000;

// The service's object of a block device: its kernel name with every byte
// other than a letter or digit written as _ and two hex digits.
QString BlockObject(const std::string& kernelName) {
    QString path = QStringLiteral("/org/freedesktop/UDisks2/block_devices/");
    for (const unsigned char c : kernelName) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            path += QChar(c);
        else
            path += QStringLiteral("_%1").arg(c, 2, 16, QChar('0'));
    }
    return path;
}

bool IsMissingService(const QString& errorName) {
    static const char* const kMissing[] = {
        "org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
        "org.freedesktop.DBus.Error.Disconnected",   "org.freedesktop.DBus.Error.NoServer",
        "org.freedesktop.DBus.Error.FileNotFound",   "org.freedesktop.DBus.Error.Spawn.ServiceNotFound",
    };
    for (const char* name : kMissing)
        if (errorName == QLatin1String(name))
            return true;
    return false;
}

// One blocking call: the dialog's events are not handled meanwhile, as
// during any other transfer of a run.
QDBusMessage Call(const QString& object, const QString& interface, const QString& method,
                  const QVariantList& arguments, int timeoutMs, Failure* failure) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        failure->serviceMissing = true;
        failure->text = "no system bus";
        return {};
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, interface, method);
    call.setArguments(arguments);
    call.setInteractiveAuthorizationAllowed(true);
    QDBusMessage reply = bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        failure->serviceMissing = IsMissingService(reply.errorName());
        failure->text = (reply.errorMessage() + QStringLiteral(" (") + reply.errorName() + QStringLiteral(")"))
                            .toStdString();
    }
    return reply;
}

// A property of one of the service's objects; invalid when it cannot be read.
QVariant Property(const QString& object, const QString& interface, const QString& name) {
    Failure failure;
    const QDBusMessage reply = Call(object, kProperties, QStringLiteral("Get"), {interface, name}, kQueryTimeoutMs,
                                    &failure);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}

// The udisks2 package puts the file by which the system bus starts its
// service here; without it, the package is not installed.
bool ServiceInstalled() {
    return ::access("/usr/share/dbus-1/system-services/org.freedesktop.UDisks2.service", F_OK) == 0;
}

} // namespace

Opened OpenDevice(const std::string& kernelName, bool write, int flags) {
    Opened opened;
    const QVariantMap options{{QStringLiteral("flags"), QVariant::fromValue(flags)}};
    const QDBusMessage reply = Call(BlockObject(kernelName), kBlock, QStringLiteral("OpenDevice"),
                                    {write ? QStringLiteral("rw") : QStringLiteral("r"), options}, kAskTimeoutMs,
                                    &opened.failure);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        opened.refusedByPolicy = reply.errorName().startsWith(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized"));
        if (opened.failure.text.empty())
            opened.failure.text = "no answer from " + kService.toStdString();
        return opened;
    }
    const auto descriptor = qvariant_cast<QDBusUnixFileDescriptor>(reply.arguments().front());
    if (!descriptor.isValid()) {
        opened.failure.text = "no descriptor from " + kService.toStdString();
        return opened;
    }
    // The message's descriptor closes with it; the caller gets its own.
    opened.fd = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (opened.fd < 0)
        opened.failure.text = "descriptor not taken over";
    return opened;
}

bool Knows(const std::string& kernelName, Failure* failure) {
    const QDBusMessage reply = Call(BlockObject(kernelName), kProperties, QStringLiteral("Get"),
                                    {kBlock, QStringLiteral("Device")}, kQueryTimeoutMs, failure);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool Unmount(const std::string& kernelName, Failure* failure) {
    const QDBusMessage reply =
        Call(BlockObject(kernelName), kFilesystem, QStringLiteral("Unmount"), {QVariantMap{}}, kUnmountTimeoutMs,
             failure);
    return reply.type() == QDBusMessage::ReplyMessage;
}

std::string EjectDriveOf(const std::string& kernelName) {
    const QString drive = qvariant_cast<QDBusObjectPath>(Property(BlockObject(kernelName), kBlock,
                                                                   QStringLiteral("Drive")))
                              .path();
    if (drive.isEmpty() || drive == QStringLiteral("/"))
        return {};
    // Each step the drive allows, in order: ejecting the medium, then
    // powering the drive off (a USB reader then disappears safely).
    struct Step {
        const char* allowedBy;
        const char* method;
        const char* done;
    };
    static constexpr Step kSteps[] = {{"Ejectable", "Eject", "ejected"}, {"CanPowerOff", "PowerOff", "powered off"}};
    std::string done;
    for (const Step& step : kSteps) {
        Failure failure;
        if (!Property(drive, kDrive, QLatin1String(step.allowedBy)).toBool() ||
            Call(drive, kDrive, QLatin1String(step.method), {QVariantMap{}}, kEjectTimeoutMs, &failure).type() !=
                QDBusMessage::ReplyMessage)
            continue;
        done += (done.empty() ? "" : ", ") + std::string(step.done);
    }
    return done;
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
