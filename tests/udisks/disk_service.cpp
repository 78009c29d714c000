/*
 * Stands up a private system bus and the disk service on it for tests: a dbus-daemon listening on
 * a socket in the test folder, a udevd if none answers, then polkitd and udisksd, each held by a
 * Daemon that logs to a file in that folder. The constructor starts them in that order, stops at
 * the first failure and keeps its reason. The destructor stops them roughly in reverse and removes
 * the polkit rule file. Tests call methods on block devices over the shared connection, swap
 * polkit's rule with SetPolicy, and count method calls with a dbus-monitor started by
 * StartCounting and read by CountCalls.
 */
#include "udisks/disk_service.h"

#include "udisks/commands.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/prctl.h>
#include <csignal>

namespace udisks_test {
namespace {

const QString kUdisks = QStringLiteral("org.freedesktop.UDisks2");
const QString kPolkit = QStringLiteral("org.freedesktop.PolicyKit1");
const QString kRuleFile = QStringLiteral("/etc/polkit-1/rules.d/50-strovane-udisks-test.rules");
// Name of this process's own connection to the test bus, used to create it, look it up again and
// disconnect it.
const QString kBusName = QStringLiteral("strovane-udisks-test");
// Default limit for each WaitUntil: 20 s, polled every 50 ms.
constexpr int kStartTimeoutMs = 20000;

// The system bus's own policy (who may own which name, who may call whom)
// comes from the packages' files; only where it listens is the test's.
// root may monitor it, to count the calls.
QString BusConfiguration(const QString& socket) {
    // %1 is the socket path. The default policy allows signals and replies but denies name
    // ownership and method calls; the included system.d folders then grant each service its own
    // allowances.
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <auth>EXTERNAL</auth>
  <listen>unix:path=%1</listen>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <policy user="root">
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Monitoring"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
)")
        .arg(socket);
}

QString PolicyRule(const std::string& user) {
    // A polkit rule that grants every udisks2 action to this one user without asking; for any
    // other subject it returns nothing, so the action's defaults decide.
    return QStringLiteral("polkit.addRule(function(action, subject) {\n"
                          "  if (subject.user == \"%1\" && action.id.indexOf(\"org.freedesktop.udisks2.\") == 0)\n"
                          "    return polkit.Result.YES;\n"
                          "});\n")
        .arg(QString::fromStdString(user));
}

// First path that exists, or empty if none exists; the daemons live in distribution-specific
// folders off PATH.
QString FirstProgram(std::initializer_list<const char*> paths) {
    for (const char* path : paths)
        if (QFile::exists(path))
            return path;
    return {};
}

// Polls ready every 50 ms; once more than timeoutMs have passed after a false answer, returns
// false without a final check.
template <typename Ready>
bool WaitUntil(Ready ready, int timeoutMs = kStartTimeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Status 0 means a udevd answered on its control socket within 2 s.
bool UdevAnswers() {
    return RunCommand(FindProgram("udevadm"), {"control", "--ping", "--timeout=2"}).status == 0;
}

} // namespace

bool Daemon::Start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                   const QString& logPath) {
    // Any process this Daemon still holds is stopped first, so calling Start again restarts it.
    Stop();
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(environment);
    // Both streams append to one log, so a restart's output follows the earlier run's output.
    m_process->setStandardOutputFile(logPath, QIODevice::Append);
    m_process->setStandardErrorFile(logPath, QIODevice::Append);
    // A test killed on its time limit takes its services with it.
    m_process->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_process->start(program, arguments);
    // True once the process has started, not once it serves; callers wait for readiness
    // separately.
    return m_process->waitForStarted();
}

void Daemon::Stop() {
    if (!m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        ::kill(static_cast<pid_t>(m_process->processId()), SIGTERM);
        // SIGTERM first, then SIGKILL if the process has not exited after 5 s.
        if (!m_process->waitForFinished(5000)) {
            ::kill(static_cast<pid_t>(m_process->processId()), SIGKILL);
            m_process->waitForFinished();
        }
    }
    m_process.reset();
}

DiskService::DiskService(const QString& folder) : m_folder(folder) {
    // StartBus adds the test bus address to this copy, so each daemon started later with it joins
    // that bus.
    m_environment = QProcessEnvironment::systemEnvironment();
    // Short-circuits: a failed step skips the rest, and its Fail message is the one kept.
    if (StartBus() && StartUdev() && StartPolkit()) {
        const QString udisksd = FirstProgram({"/usr/libexec/udisks2/udisksd", "/usr/lib/udisks2/udisksd"});
        if (udisksd.isEmpty())
            Fail("udisksd is not installed (package udisks2)");
        else if (!m_udisksd.Start(udisksd, {}, m_environment, m_folder + "/udisksd.log") ||
                 !WaitForName(kUdisks, true))
            Fail("udisksd did not come up on the test's bus (see " + m_folder.toStdString() + "/udisksd.log)");
    }
}

// Clients stop before the services they use, polkitd stops before its rule is removed, and the
// connection is dropped before its bus is stopped.
DiskService::~DiskService() {
    m_monitor.Stop();
    m_udisksd.Stop();
    m_polkitd.Stop();
    QFile::remove(kRuleFile);
    m_udevd.Stop();
    m_connection.reset();
    // Removes the named connection from Qt's registry; resetting m_connection alone would not.
    QDBusConnection::disconnectFromBus(kBusName);
    m_bus.Stop();
}

// Keeps only the first reason, so later failures that follow from it do not hide the cause;
// returns false so callers can return it directly.
bool DiskService::Fail(const std::string& why) {
    if (m_whyNot.empty())
        m_whyNot = why;
    return false;
}

bool DiskService::StartBus() {
    const QString daemon = FindProgram("dbus-daemon");
    if (daemon.isEmpty())
        return Fail("dbus-daemon is not installed (package dbus)");
    const QString socket = m_folder + "/system_bus_socket";
    QFile config(m_folder + "/system-bus.conf");
    if (!config.open(QIODevice::WriteOnly) || config.write(BusConfiguration(socket).toUtf8()) < 0)
        return Fail("cannot write the bus configuration");
    config.close();
    // Daemons that receive m_environment find the test bus through DBUS_SYSTEM_BUS_ADDRESS;
    // RunCommand's default environment does not carry it.
    m_address = "unix:path=" + socket;
    m_environment.insert("DBUS_SYSTEM_BUS_ADDRESS", m_address);
    // --nofork keeps the daemon as the very child that Daemon::Stop signals.
    if (!m_bus.Start(daemon, {"--config-file=" + config.fileName(), "--nofork", "--nopidfile"}, m_environment,
                     m_folder + "/dbus-daemon.log"))
        return Fail("dbus-daemon did not start");
    // The socket file can appear before the daemon accepts, so each try connects; a failed named
    // connection is removed so the next try can reuse the name.
    const bool up = WaitUntil([&] {
        if (!QFile::exists(socket))
            return false;
        QDBusConnection bus = QDBusConnection::connectToBus(m_address, kBusName);
        if (bus.isConnected())
            return true;
        QDBusConnection::disconnectFromBus(kBusName);
        return false;
    });
    if (!up)
        return Fail("the system bus of the test did not come up (see " + m_folder.toStdString() + "/dbus-daemon.log)");
    // Wraps the named connection left open by the successful try.
    m_connection = std::make_unique<QDBusConnection>(QDBusConnection(kBusName));
    return true;
}

bool DiskService::StartUdev() {
    const QString udevadm = FindProgram("udevadm");
    const QString udevd = FirstProgram({"/lib/systemd/systemd-udevd", "/usr/lib/systemd/systemd-udevd"});
    if (udevadm.isEmpty() || udevd.isEmpty())
        return Fail("systemd-udevd is not installed (package udev)");
    // One udevd serves the machine; a running one is used as it is.
    if (!UdevAnswers()) {
        // A udevd started here is stopped by the destructor; when one was already running, m_udevd
        // holds no process and Stop does nothing.
        if (!m_udevd.Start(udevd, {}, m_environment, m_folder + "/udevd.log") || !WaitUntil(UdevAnswers))
            return Fail("systemd-udevd did not come up (see " + m_folder.toStdString() + "/udevd.log)");
    }
    // The disk service sees only the block devices in udev's database.
    RunCommand(udevadm, {"trigger", "--action=add", "--subsystem-match=block"});
    // Waits up to 30 s for the triggered add events to be processed.
    if (RunCommand(udevadm, {"settle", "--timeout=30"}).status != 0)
        return Fail("udevadm settle did not finish");
    return true;
}

bool DiskService::StartPolkit() {
    const QString polkitd = FirstProgram({"/usr/lib/polkit-1/polkitd", "/usr/libexec/polkitd"});
    if (polkitd.isEmpty())
        return Fail("polkitd is not installed (package policykit-1)");
    // Ready means polkitd holds its well-known name on the test bus.
    if (!m_polkitd.Start(polkitd, {"--no-debug"}, m_environment, m_folder + "/polkitd.log") ||
        !WaitForName(kPolkit, true))
        return Fail("polkitd did not come up on the test's bus (see " + m_folder.toStdString() + "/polkitd.log)");
    return true;
}

// Asks the bus daemon whether name has an owner; with no connection the check stays false, so the
// wait times out.
bool DiskService::WaitForName(const QString& name, bool present) {
    return WaitUntil([&] {
        return m_connection && m_connection->interface()->isServiceRegistered(name).value() == present;
    });
}

bool DiskService::SetPolicy(const std::string& grantedUser) {
    m_polkitd.Stop();
    // Waits for the old owner to leave, so the later wait for the name cannot be satisfied by the
    // stopped polkitd.
    if (!WaitForName(kPolkit, false))
        return false;
    QFile::remove(kRuleFile);
    // An empty grantedUser leaves no rule file, so udisks2 actions get polkit's defaults.
    if (!grantedUser.empty()) {
        QFile rule(kRuleFile);
        if (!rule.open(QIODevice::WriteOnly) || rule.write(PolicyRule(grantedUser).toUtf8()) < 0)
            return false;
    }
    // The new polkitd starts with whatever rule file is now present.
    return StartPolkit();
}

// Calls method on the udisks2 object for one block device; for example, kernelName sda1 gives
// /org/freedesktop/UDisks2/block_devices/sda1. Returns an empty string on success, otherwise the
// D-Bus error name and message.
std::string DiskService::CallBlock(const std::string& kernelName, const QString& interface, const QString& method,
                                   const QVariantList& arguments, QString* firstResult) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        kUdisks, "/org/freedesktop/UDisks2/block_devices/" + QString::fromStdString(kernelName), interface, method);
    call.setArguments(arguments);
    // Waits up to 60 s for the reply.
    const QDBusMessage reply = m_connection->call(call, QDBus::Block, 60000);
    if (reply.type() != QDBusMessage::ReplyMessage)
        return (reply.errorName() + ": " + reply.errorMessage()).toStdString();
    if (firstResult != nullptr && !reply.arguments().isEmpty()) {
        // Property Get replies wrap the value in a variant, which is unwrapped before it is
        // converted to text.
        const QVariant first = reply.arguments().front();
        *firstResult = first.canConvert<QDBusVariant>() ? first.value<QDBusVariant>().variant().toString()
                                                        : first.toString();
    }
    return {};
}

bool DiskService::WaitForBlock(const std::string& kernelName, bool withFilesystem) {
    // Settles udev first, then polls until udisks2 exports the device's Block interface and, when
    // withFilesystem is set, its Filesystem interface; a missing object or interface makes the Get
    // fail.
    RunCommand(FindProgram("udevadm"), {"settle", "--timeout=30"});
    return WaitUntil([&] {
        const QString properties = "org.freedesktop.DBus.Properties";
        return CallBlock(kernelName, properties, "Get", {"org.freedesktop.UDisks2.Block", "Device"}).empty() &&
               (!withFilesystem ||
                CallBlock(kernelName, properties, "Get", {"org.freedesktop.UDisks2.Filesystem", "MountPoints"})
                    .empty());
    });
}

// Must run before the calls to be counted; CountCalls ends the monitor, so each count needs a new
// StartCounting.
bool DiskService::StartCounting() {
    const QString monitor = FindProgram("dbus-monitor");
    const QString log = m_folder + "/calls.log";
    // Drops the previous count's log, since the Daemon appends to the file.
    QFile::remove(log);
    if (monitor.isEmpty() ||
        !m_monitor.Start(monitor, {"--address", m_address, "type='method_call'"}, m_environment, log))
        return false;
    // It names itself on the bus once it listens.
    return WaitUntil([&] {
        QFile file(log);
        // dbus-monitor's NameAcquired line shows it is connected and listening.
        return file.open(QIODevice::ReadOnly) && file.readAll().contains("NameAcquired");
    });
}

// Returns one count per requested member, in the same order, each the number of method calls to
// that member seen in the log.
std::vector<int> DiskService::CountCalls(const std::vector<std::string>& members) {
    // Gives the last calls time to reach the monitor's log before it is stopped.
    QThread::msleep(200);  // the last calls reach the monitor
    m_monitor.Stop();
    QFile file(m_folder + "/calls.log");
    const QByteArray calls = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    std::vector<int> counts;
    for (const std::string& member : members)
        counts.push_back(static_cast<int>(calls.count(QByteArray("member=") + member.c_str() + "\n")));
    return counts;
}

} // namespace udisks_test
