// Ejecting on Linux goes through UDisks2: the card's block device names its
// drive, and the drive is ejected, then powered off where it can be (a USB
// reader then disappears safely). Without the service nothing is done.
#include "platform/storage/card_eject.h"

#include "platform/storage/linux/disk_namespace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QVariantMap>

namespace platform::storage {
namespace {

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");
constexpr int kTimeoutMs = 10000;

QVariant Property(const QString& object, const QString& interface, const QString& name) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, object, kProperties, QStringLiteral("Get"));
    call << interface << name;
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, kTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
}

bool CallDrive(const QString& drive, const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, drive, kDrive, method);
    call << QVariantMap();
    return QDBusConnection::systemBus().call(call, QDBus::Block, kTimeoutMs).type() == QDBusMessage::ReplyMessage;
}

} // namespace

std::string EjectCard(char letter) {
    const DiskNamespace& ns = DiskNamespace::Current();
    const Volume* volume = ns.FindVolume(letter);
    if (volume == nullptr || volume->extents.size() != 1)
        return {};
    const Disk* disk = ns.FindDisk(volume->extents.front().diskNumber);
    if (disk == nullptr || disk->isImageFile || !disk->backingFile.empty() ||
        !QDBusConnection::systemBus().isConnected())
        return {};
    const QString block = QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + QString::fromStdString(disk->name);
    const QString drive =
        qvariant_cast<QDBusObjectPath>(Property(block, QStringLiteral("org.freedesktop.UDisks2.Block"),
                                                QStringLiteral("Drive"))).path();
    if (drive.isEmpty() || drive == QStringLiteral("/"))
        return {};
    std::string done;
    if (Property(drive, kDrive, QStringLiteral("Ejectable")).toBool() && CallDrive(drive, QStringLiteral("Eject")))
        done = "ejected";
    if (Property(drive, kDrive, QStringLiteral("CanPowerOff")).toBool() && CallDrive(drive, QStringLiteral("PowerOff")))
        done += done.empty() ? "powered off" : ", powered off";
    return done;
}

} // namespace platform::storage
