// Programs the disk-service tests run and wait for: losetup, udevadm,
// useradd, the tool as the test user.
#pragma once

#include <QProcessEnvironment>
#include <QStringList>

#include <string>

namespace udisks_test {

struct CommandResult {
    int status = -1;  // -1: did not start, crashed or timed out
    std::string out, err;
};

CommandResult RunCommand(const QString& program, const QStringList& arguments,
                         const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
                         int timeoutMs = 60000);

// The program's full path on PATH or in the system folders; empty if none.
QString FindProgram(const QString& name);

} // namespace udisks_test
