// Root's runs load no code a user chose: with the caller's environment kept
// (as `sudo -E` keeps it), a folder of plugins named by the toolkit's
// variables is never opened, neither by the window started as root nor by
// a headless run. The same window started as another user opens it, which
// shows that the watch would see it.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder laid out as the toolkit's plugin folders are, every part of it
// watched for being opened.
class PlantedPlugins {
public:
    PlantedPlugins() : m_root(fs::temp_directory_path() / ("strovane-planted-" + std::to_string(::getpid()))) {
        fs::create_directories(m_root / "platforms");
        fs::create_directories(m_root / "styles");
        std::ofstream(m_root / "platforms" / "libqoffscreen.so") << "not a library";
        fs::permissions(m_root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
        m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        for (const fs::path& dir : {m_root, m_root / "platforms", m_root / "styles"})
            ::inotify_add_watch(m_fd, dir.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~PlantedPlugins() {
        ::close(m_fd);
        std::error_code ignored;
        fs::remove_all(m_root, ignored);
    }
    PlantedPlugins(const PlantedPlugins&) = delete;
    PlantedPlugins& operator=(const PlantedPlugins&) = delete;

    std::string Path() const { return m_root.string(); }
    // Whether anything of the folder was opened or read since the last call.
    bool Touched() {
        alignas(inotify_event) char buffer[4096];
        bool touched = false;
        while (::read(m_fd, buffer, sizeof buffer) > 0)
            touched = true;
        return touched;
    }

private:
    fs::path m_root;
    int m_fd = -1;
};

struct ProgramRun {
    const char* what;
    std::vector<std::string> command;  // after the program
    bool asAnotherUser;
    bool window;  // runs until it is stopped
    bool opensPlugins;
};

// Starts the program with the planted folder in the toolkit's variables;
// a window is stopped after it has had time to start.
void RunProgram(const ProgramRun& run, const std::string& planted) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("QT_PLUGIN_PATH", planted.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM_PLUGIN_PATH", (planted + "/platforms").c_str(), 1);
        ::setenv("QT_STYLE_OVERRIDE", "planted", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<std::string> args;
        if (run.asAnotherUser)
            args = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
        args.push_back(std::getenv("STROVANE_BINARY"));
        args.insert(args.end(), run.command.begin(), run.command.end());
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (run.window) {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
}

TEST(RootEnvironment, RootsRunsNeverOpenAPluginFolderAUserNamed) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "runs as root only";
    ASSERT_NE(std::getenv("STROVANE_BINARY"), nullptr);
    PlantedPlugins planted;
    const fs::path image = fs::path(planted.Path()).parent_path() / ("strovane-root-env-" + std::to_string(::getpid()) + ".img");
    std::ofstream(image).close();
    fs::resize_file(image, 64 << 20);
    const ProgramRun runs[] = {
        {"the window as root", {}, false, true, false},
        {"a headless dry run as root", {"fuse", "--drive", "E=" + image.string(), "--kernel", image.string(), "--dry-run"},
         false, false, false},
        {"the window as another user", {}, true, true, true},
    };
    for (const ProgramRun& run : runs) {
        SCOPED_TRACE(run.what);
        planted.Touched();
        RunProgram(run, planted.Path());
        EXPECT_EQ(planted.Touched(), run.opensPlugins);
    }
    fs::remove(image);
}

} // namespace
