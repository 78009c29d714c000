#include "udisks/desktop_user.h"

#include <QDir>

#include <pwd.h>

#include <utility>

namespace udisks_test {

DesktopUser::DesktopUser(std::string name) : m_name(std::move(name)) {
    if (::getpwnam(m_name.c_str()) != nullptr)
        return;  // left by an earlier run that was killed: used as it is, removed at the end
    const CommandResult added = RunCommand(FindProgram("useradd"), {"--system", "--no-create-home", "--shell",
                                                                    "/usr/sbin/nologin", QString::fromStdString(m_name)});
    if (added.status != 0)
        m_whyNot = "cannot create the test user: " + QString::fromStdString(added.err).simplified().toStdString();
}

DesktopUser::~DesktopUser() {
    if (!m_whyNot.empty())
        return;
    // The runtime folder Qt makes for a user without a session.
    QDir(QString::fromStdString("/tmp/runtime-" + m_name)).removeRecursively();
    RunCommand(FindProgram("userdel"), {QString::fromStdString(m_name)});
}

CommandResult DesktopUser::Run(const QString& program, const QStringList& arguments, const QStringList& variables,
                               const QString& home, int timeoutMs) const {
    QStringList command{"-u", QString::fromStdString(m_name), "--", "/usr/bin/env", "-i",
                        "PATH=/usr/local/bin:/usr/bin:/bin", "HOME=" + home, "QT_QPA_PLATFORM=offscreen"};
    command << variables << program << arguments;
    return RunCommand(FindProgram("runuser"), command, QProcessEnvironment::systemEnvironment(), timeoutMs);
}

} // namespace udisks_test
