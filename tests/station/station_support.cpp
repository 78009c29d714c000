/*
 * Starts helper programs for the station tests by fork and exec, with their output going into a
 * pipe or a log file. It wraps loop devices, the FUSE fake card, udevd and the tool in the
 * background as objects whose destructors undo them. Spawn is the only place children start, and
 * each child asks for SIGTERM when its parent goes. RunProgram drains its pipe to the end before
 * reaping the child. Background reads its pipe in pieces through poll, takes the pipe's closing as
 * the program's end, and then reaps the program by process id.
 */
#include "station/station_support.h"

#include "platform/hash/sha256.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace station_test {

namespace {

using namespace std::chrono_literals;

// Starts argv with its standard output and error into outFd (or a log
// file), dying with the test.
pid_t Spawn(const std::vector<std::string>& argv, int outFd, const std::string& logPath = "") {
    // execvp needs non-const char pointers ending in a null pointer, so the words are copied. The
    // array is built before fork.
    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // Makes a helper get SIGTERM once its parent goes, so a test that dies leaves no helpers
        // running.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // If the log file cannot be opened, or outFd is -1 with no log path, the child keeps the
        // standard output and error it inherited.
        const int out = logPath.empty() ? outFd : open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        // execvp searches PATH for bare names. If it fails, exit code 127 matches what a shell
        // reports for a command not found, and _exit skips the parent's exit handlers inside the
        // child.
        execvp(pointers[0], pointers.data());
        _exit(127);
    }
    return child;
}

// done is checked before each deadline test, so a condition that already holds returns true
// without sleeping. Otherwise it polls every 50 ms.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

void StopByPid(pid_t& pid) {
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    int status = 0;
    // waitpid with WNOHANG returns 0 while the child runs. A reaped child, or an error such as the
    // child not being ours, ends the wait.
    if (!WaitUntil([&] { return waitpid(pid, &status, WNOHANG) != 0; }, 5s)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // Setting -1 makes a second call, such as one from a destructor, do nothing.
    pid = -1;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

// Standard output and error both land in `out`, and `err` stays empty. The status is -1 when the
// pipe cannot be made or the child did not exit normally.
Result RunProgram(const std::vector<std::string>& argv) {
    int pipes[2];
    if (pipe(pipes) != 0)
        return {};
    const pid_t child = Spawn(argv, pipes[1]);
    // The parent must close its write end, or read would never see end-of-file.
    close(pipes[1]);
    Result result;
    char buffer[4096];
    for (ssize_t got; (got = read(pipes[0], buffer, sizeof buffer)) > 0;)
        result.out.append(buffer, static_cast<std::size_t>(got));
    close(pipes[0]);
    int status = 0;
    waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

LoopDevice::LoopDevice(const std::string& file, bool readOnly) {
    // -f takes the first free loop device, and --show prints its name followed by a newline, which
    // Trimmed strips.
    std::vector<std::string> argv{"losetup", "-f", "--show"};
    if (readOnly)
        argv.push_back("-r");
    argv.push_back(file);
    const Result attached = RunProgram(argv);
    if (attached.status != 0)
        m_whyNot = "losetup could not attach " + file + ": " + attached.out;
    else
        m_device = Trimmed(attached.out);
}

LoopDevice::~LoopDevice() {
    if (!m_device.empty())
        RunProgram({"losetup", "-d", m_device});
}

FakeCardFiles::FakeCardFiles(const std::string& folder, std::uint64_t size, std::uint64_t real,
                             const std::string& mode, const std::string& control)
    : m_mount(folder) {
    // The mount folder is created even when FUSE is missing. The log goes beside it, as
    // folder.log, because the folder itself becomes the mount point.
    std::filesystem::create_directories(m_mount);
    const char* source = std::getenv("STROVANE_SOURCE_DIR");
    if (source == nullptr || access("/dev/fuse", R_OK | W_OK) != 0) {
        m_whyNot = "no FUSE here (/dev/fuse)";
        return;
    }
    const std::string script = std::string(source) + "/tests/station/fake_card_fs.py";
    std::vector<std::string> argv{"/usr/bin/python3", script, m_mount, std::to_string(size), std::to_string(real),
                                  mode};
    if (!control.empty())
        argv.push_back(control);
    m_pid = Spawn(argv, -1, folder + ".log");
    // card.img appearing is the sign that the file system is mounted. On timeout m_pid stays set,
    // so the destructor still stops the script.
    if (!WaitUntil([&] { return std::filesystem::exists(File()); }, 10s))
        m_whyNot = "the fake card's file system did not come up (python3-fusepy, fuse3; see " + folder + ".log)";
}

FakeCardFiles::~FakeCardFiles() {
    // A lazy unmount detaches the file system even while something still holds files on it, before
    // the script is stopped.
    RunProgram({"umount", "-l", m_mount});
    StopByPid(m_pid);
}

Udevd::Udevd(const std::string& folder) {
    // When a udevd already answers within 2 s, none is started and m_pid stays -1, so the
    // destructor stops nothing.
    auto answers = [] { return RunProgram({"udevadm", "control", "--ping", "--timeout=2"}).status == 0; };
    if (answers())
        return;
    const std::string udevd = "/lib/systemd/systemd-udevd";
    if (access(udevd.c_str(), X_OK) != 0) {
        m_whyNot = "systemd-udevd is not installed (package udev)";
        return;
    }
    m_pid = Spawn({udevd}, -1, folder + "/udevd.log");
    if (!WaitUntil(answers, 10s))
        m_whyNot = "systemd-udevd did not come up (see " + folder + "/udevd.log)";
}

Udevd::~Udevd() { StopByPid(m_pid); }

Background::Background(const std::vector<std::string>& args) {
    const char* binary = std::getenv("STROVANE_BINARY");
    // Without STROVANE_BINARY, the name "strovane" is looked up on PATH.
    std::vector<std::string> argv{binary != nullptr ? binary : "strovane"};
    argv.insert(argv.end(), args.begin(), args.end());
    int pipes[2];
    // If the pipe fails, both m_pid and m_pipe stay -1: WaitFor then returns false at once, and
    // Wait reports -1.
    if (pipe(pipes) != 0)
        return;
    m_pid = Spawn(argv, pipes[1]);
    close(pipes[1]);
    m_pipe = pipes[0];
}

Background::~Background() {
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_pipe >= 0)
        close(m_pipe);
}

// Does at most one read of up to 4096 bytes. A timeout or poll error changes nothing. End-of-file
// or a read error closes the pipe, which is how the end of the program is noticed.
void Background::ReadSome(int timeoutMs) {
    pollfd ready{m_pipe, POLLIN, 0};
    if (m_pipe < 0 || poll(&ready, 1, timeoutMs) <= 0)
        return;
    char buffer[4096];
    const ssize_t got = read(m_pipe, buffer, sizeof buffer);
    if (got > 0) {
        m_output.append(buffer, static_cast<std::size_t>(got));
    } else {
        close(m_pipe);
        m_pipe = -1;
    }
}

// Counts occurrences that do not overlap, anywhere in the output: searching for "aa" in "aaa"
// counts 1. When the pipe has closed or the deadline has passed, the output is checked one last
// time.
bool Background::WaitFor(const std::string& text, int count, std::chrono::seconds timeout) {
    auto found = [&] {
        int seen = 0;
        for (std::size_t at = 0; (at = m_output.find(text, at)) != std::string::npos; at += text.size())
            ++seen;
        return seen >= count;
    };
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!found()) {
        if (std::chrono::steady_clock::now() > deadline || m_pipe < 0)
            return found();
        ReadSome(100);
    }
    return true;
}

void Background::Interrupt() {
    if (m_pid > 0)
        kill(m_pid, SIGINT);
}

void Background::Kill() {
    if (m_pid > 0)
        kill(m_pid, SIGKILL);
}

bool Background::Ended(std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // The do-while reads at least once, even when wait is zero.
    do
        ReadSome(10);
    while (m_pipe >= 0 && std::chrono::steady_clock::now() < deadline);
    return m_pipe < 0;
}

int Background::Wait(std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The output is drained first so the program is not left blocked on a full pipe while being
    // waited for. Then it gets 5 s to be reaped before SIGKILL.
    while (m_pipe >= 0 && std::chrono::steady_clock::now() < deadline)
        ReadSome(100);
    int status = 0;
    if (!WaitUntil([&] { return waitpid(m_pid, &status, WNOHANG) != 0; }, 5s)) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, &status, 0);
    }
    // With m_pid at -1, the destructor no longer signals the reaped process.
    m_pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ListedDrives() {
    const char* binary = std::getenv("STROVANE_BINARY");
    const Result listed = RunProgram({binary != nullptr ? binary : "strovane", "--list-drives"});
    return listed.out + listed.err;
}

std::optional<char> LetterOf(const std::string& device) {
    std::istringstream lines(ListedDrives());
    for (std::string line; std::getline(lines, line);)
        if (line.size() > 4 && line.find("  " + device + "  ") != std::string::npos)
            return line[0];
    return std::nullopt;
}

std::string Sha256Of(const std::string& file, std::uint64_t offset, std::uint64_t length) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::vector<char> bytes(length);
    in.read(bytes.data(), static_cast<std::streamsize>(length));
    platform::hash::Sha256 digest;
    // Only the bytes actually read are hashed, so a range running past the end of the file is cut
    // short at the end.
    digest.Add(bytes.data(), static_cast<std::size_t>(in.gcount()));
    return digest.Finish();
}

bool AllZero(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    // Reads in 1 MiB pieces and checks only the gcount bytes of the last, partial piece. A file
    // that cannot be opened reads nothing and counts as all zero.
    std::vector<char> piece(1 << 20);
    while (in) {
        in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            if (piece[static_cast<std::size_t>(i)] != 0)
                return false;
    }
    return true;
}

} // namespace station_test
