// Drive letters are the machine's: root's "strovane --list-drives" and a
// desktop user's, started at the same moment, give each card the same
// letter, so that a letter read in the user's window names the same card in
// root's command line. Two loop cards, the first with a partition, which is
// mounted where a desktop mounts media and then where the system's file
// systems go (the card keeps its letter and says why it cannot be used); a
// third card plugged in meanwhile, and the second taken out. Needs root (for
// the loop devices, the mounts and the test user); skips otherwise.
#include "udisks/desktop_user.h"
#include "udisks/loop_card.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

namespace {

using namespace udisks_test;

// Device path -> letter, from --list-drives' lines ("E:  /dev/loop3p1  ...").
std::map<std::string, std::string> LettersOf(const std::string& listing) {
    std::map<std::string, std::string> letters;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t start = line.find("  ");
        if (start == std::string::npos)
            continue;
        const std::size_t end = line.find("  ", start + 2);
        letters[line.substr(start + 2, end == std::string::npos ? end : end - start - 2)] = line.substr(0, 1);
    }
    return letters;
}

std::set<std::string> DevicesOf(const std::map<std::string, std::string>& letters) {
    std::set<std::string> devices;
    for (const auto& [device, letter] : letters)
        devices.insert(device);
    return devices;
}

// A file system of a card mounted at a folder of its own for the life of
// the object.
class Mount {
public:
    Mount(const std::string& device, const QString& folder) : m_folder(folder) {
        QDir().mkpath(m_folder);
        m_mounted = RunCommand(FindProgram("mount"), {"-t", "ext2", QString::fromStdString(device), m_folder}).status == 0;
    }
    ~Mount() {
        if (m_mounted)
            RunCommand(FindProgram("umount"), {m_folder});
        QDir().rmdir(m_folder);
    }
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;
    bool Mounted() const { return m_mounted; }

private:
    QString m_folder;
    bool m_mounted = false;
};

class LettersForEveryUserTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to attach loop devices, mount and create a test user";
        QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                 QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        user = std::make_unique<DesktopUser>("strovane-letters");
        ASSERT_EQ(user->WhyNot(), "");
        // The program where the test user can run it: the build folder may
        // lie in a home folder that is closed to other users.
        binary = folder.path() + "/strovane";
        ASSERT_TRUE(QFile::copy(qEnvironmentVariable("STROVANE_BINARY"), binary));
    }

    // A card of its own folder; the test ends where the machine gives no loop device.
    std::unique_ptr<LoopCard> Card(const QString& name, bool withPartition) {
        QDir().mkpath(folder.path() + "/" + name);
        auto card = std::make_unique<LoopCard>(folder.path() + "/" + name, withPartition);
        if (card->Name().empty())
            [&] { GTEST_SKIP() << card->WhyNot(); }();
        else
            [&] { ASSERT_EQ(card->WhyNot(), ""); }();
        return card;
    }

    // Root's and the user's letters, listed at the same moment. Other
    // programs of the machine may attach or detach a loop device between
    // the two; the lists are taken again until both list the same devices.
    std::pair<std::map<std::string, std::string>, std::map<std::string, std::string>> ListAsBoth() {
        std::map<std::string, std::string> asRoot, asUser;
        for (int attempt = 0; attempt < 10; ++attempt) {
            QProcess root;
            root.start(binary, {"--list-drives"});
            const CommandResult listed = user->Run(binary, {"--list-drives"}, {}, folder.path());
            root.waitForFinished();
            EXPECT_EQ(listed.status, 0) << listed.err;
            asRoot = LettersOf(root.readAllStandardOutput().toStdString());
            asUser = LettersOf(listed.out);
            if (DevicesOf(asRoot) == DevicesOf(asUser))
                break;
        }
        return {asRoot, asUser};
    }

    QTemporaryDir folder{QDir::tempPath() + "/strovane-letters-XXXXXX"};
    std::unique_ptr<DesktopUser> user;
    QString binary;
};

TEST_F(LettersForEveryUserTest, RootAndADesktopUserGiveEachCardTheSameLetter) {
    std::unique_ptr<LoopCard> first = Card("first", true);
    std::unique_ptr<LoopCard> second = Card("second", false);
    if (IsSkipped() || HasFatalFailure())
        return;
    std::unique_ptr<LoopCard> third;
    std::optional<Mount> mount;
    const std::string partition = "/dev/" + first->PartitionName();
    const std::string notADesktopPlace = (folder.path() + "/not-a-desktop-place").toStdString();

    struct Step {
        const char* what;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"both cards in, nothing mounted", [] {}},
        {"the first card's partition mounted where a desktop mounts media",
         [&] {
             mount.emplace(partition, QString("/media/strovane-letters-%1").arg(::getpid()));
             ASSERT_TRUE(mount->Mounted());
         }},
        {"mounted where the system's file systems go instead",
         [&] {
             mount.reset();
             mount.emplace(partition, QString::fromStdString(notADesktopPlace));
             ASSERT_TRUE(mount->Mounted());
         }},
        {"a third card plugged in while it is mounted there", [&] { third = Card("third", false); }},
        {"the second card taken out", [&] { second.reset(); }},
    };
    std::map<std::string, std::string> kept;  // each card's letter at the start
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto [asRoot, asUser] = ListAsBoth();
        EXPECT_EQ(asRoot, asUser) << "root and the desktop user see different letters";

        for (const LoopCard* card : {first.get(), second.get(), third.get()}) {
            if (card == nullptr)
                continue;
            const std::string device = card == first.get() ? partition : card->DevicePath();
            const std::string letter = asRoot.count(device) != 0 ? asRoot.at(device) : "";
            EXPECT_NE(letter, "") << device << " has no letter";
            EXPECT_EQ(letter, kept.emplace(device, letter).first->second) << device << " changed its letter";
        }
    }
}

} // namespace
