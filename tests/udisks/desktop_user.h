// A user without any rights to the machine's disks, as a desktop user is,
// created for the test (and removed after it), and the tool run as that
// user with the test's system bus.
#pragma once

#include "udisks/commands.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace udisks_test {

class DesktopUser {
public:
    // name: a test's own, so that tests running at once do not share one.
    explicit DesktopUser(std::string name = "strovane-desk");
    ~DesktopUser();
    DesktopUser(const DesktopUser&) = delete;
    DesktopUser& operator=(const DesktopUser&) = delete;

    // Empty when the user exists; else why not.
    const std::string& WhyNot() const { return m_whyNot; }
    const std::string& Name() const { return m_name; }

    // Runs program as the user, with only these variables besides PATH,
    // HOME (home) and the offscreen platform.
    CommandResult Run(const QString& program, const QStringList& arguments, const QStringList& variables,
                      const QString& home, int timeoutMs = 120000) const;

private:
    std::string m_name;
    std::string m_whyNot;
};

} // namespace udisks_test
