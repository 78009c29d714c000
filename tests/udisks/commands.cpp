/*
 * Runs a program to its end with a given environment and time limit, returning its exit code and
 * captured output, and finds a program's full path on PATH or in the usual system folders.
 */
#include "udisks/commands.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

namespace udisks_test {

CommandResult RunCommand(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment,
                         int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted()) {
        result.err = program.toStdString() + " did not start";
        return result;
    }
    // On timeout the process is killed and reaped; status stays -1 and err holds only the message,
    // with no output captured.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        result.err = program.toStdString() + " did not finish";
        return result;
    }
    // A crash gives -1, the same as failing to start, so callers test status == 0.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

QString FindProgram(const QString& name) {
    // An absolute name is only checked for existence, not for being executable.
    if (name.startsWith('/'))
        return QFile::exists(name) ? name : QString();
    const QString found = QStandardPaths::findExecutable(name);
    if (!found.isEmpty())
        return found;
    // Falls back to the sbin and bin folders for tools such as useradd that a PATH may not list.
    return QStandardPaths::findExecutable(name, {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

} // namespace udisks_test
