// The system's disk service as a desktop machine runs it, started by the
// test for itself: a system bus of its own (its socket in a folder of the
// test, so a system bus the machine may run is not touched), systemd-udevd
// with the block devices triggered and settled (unless a udevd runs
// already), polkitd and udisksd on that bus. Each is a child of the test,
// dies with it (the bus, and the services follow when it goes), and is
// stopped by its process id at the end.
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <string>
#include <vector>

namespace udisks_test {

class Daemon {
public:
    // Starts program; its output goes to logPath. False when it did not start.
    bool Start(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
               const QString& logPath);
    // SIGTERM by its process id, SIGKILL if it has not ended after 5 s.
    void Stop();
    bool Running() const { return m_process && m_process->state() == QProcess::Running; }
    ~Daemon() { Stop(); }

private:
    std::unique_ptr<QProcess> m_process;
};

class DiskService {
public:
    // folder: where the bus socket, configuration and logs go (world-readable,
    // so that the test user reaches the bus).
    explicit DiskService(const QString& folder);
    ~DiskService();
    DiskService(const DiskService&) = delete;
    DiskService& operator=(const DiskService&) = delete;

    // Empty when everything runs; else one line saying what could not start.
    const std::string& WhyNot() const { return m_whyNot; }
    // "unix:path=..." for DBUS_SYSTEM_BUS_ADDRESS.
    const QString& BusAddress() const { return m_address; }

    // polkitd started afresh with a rule under /etc/polkit-1/rules.d that
    // grants user every UDisks2 action (or with no rule of ours), so that
    // the new policy holds from the next call on. False if polkitd does not
    // come back.
    bool SetPolicy(const std::string& grantedUser);
    // Waits until the disk service lists the block device (with a file
    // system, when withFilesystem), after udev has settled.
    bool WaitForBlock(const std::string& kernelName, bool withFilesystem);
    // Calls a method of a block device's object as root; the reply's error
    // text, empty on success. *firstResult gets the first string result.
    std::string CallBlock(const std::string& kernelName, const QString& interface, const QString& method,
                          const QVariantList& arguments, QString* firstResult = nullptr);

    // Counts method calls on the bus from now until CountCalls: a monitor of
    // the bus (dbus-monitor) listens for them.
    bool StartCounting();
    // How many calls of each member name ("OpenDevice") went over the bus.
    std::vector<int> CountCalls(const std::vector<std::string>& members);

private:
    bool StartBus();
    bool StartUdev();
    bool StartPolkit();
    bool WaitForName(const QString& name, bool present);
    bool Fail(const std::string& why);

    QString m_folder;
    QString m_address;
    QProcessEnvironment m_environment;
    std::string m_whyNot;
    Daemon m_bus, m_udevd, m_polkitd, m_udisksd, m_monitor;
    QString m_ruleFile;
    std::unique_ptr<QDBusConnection> m_connection;
};

} // namespace udisks_test
