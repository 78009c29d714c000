// The process on Linux: arguments are bytes, taken as UTF-8; the standard
// streams are the ones the program was started with; the program starts a
// copy of itself through /proc/self/exe, whatever name it was started by.
#include "platform/process/process.h"

#include "platform/process/child_stream.h"
#include "platform/text/wide_format.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace platform::process {

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

void UseStartingConsole() {}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) != 0; }

unsigned long ProcessId() { return static_cast<unsigned long>(::getpid()); }

std::u16string ProgramPath() {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).u16string();
}

bool StartAsAdministrator(const std::vector<std::string>&) { return false; }

bool CanWriteFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::path file = std::filesystem::absolute(path, error);
    if (error)
        return false;
    if (std::filesystem::exists(file, error))
        return !std::filesystem::is_directory(file, error) && access(file.c_str(), W_OK) == 0;
    return access(file.parent_path().c_str(), W_OK) == 0;
}

struct ChildProgram::Pipes {
    pid_t pid = -1;
    int out = -1, err = -1;
    int status = -1;
    int signal = 0;
    bool waited = false;
};

namespace {

std::string ReadPipe(int fd) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got > 0)
            return std::string(buffer, static_cast<std::size_t>(got));
        if (got < 0 && errno == EINTR)
            continue;
        return {};
    }
}

} // namespace

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

void NoteInterrupt(int) { g_interrupted = 1; }

} // namespace

void CatchInterrupts() {
    struct sigaction action {};
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a wait under way returns at once.
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

ChildProgram::ChildProgram(const std::vector<std::string>& args, std::string* error, bool apartFromInterrupts,
                           const std::vector<const ChildStream*>& streams)
    : m_pipes(std::make_unique<Pipes>()) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        return;
    }
    if (pipe2(err, O_CLOEXEC) != 0) {
        *error = std::strerror(errno);
        close(out[0]);
        close(out[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // The streams to their numbers by way of numbers above all of them, so
    // that no stream's end is overwritten by another's before it is moved.
    // A number the system will not take (past the limit of open files)
    // starts no child: it would be told of a stream it does not have.
    int above = 3 + static_cast<int>(streams.size());
    for (const ChildStream* stream : streams)
        above = std::max(above, static_cast<int>(stream->ChildEnd()) + 1);
    bool passed = true;
    for (std::size_t i = 0; i < streams.size(); ++i)
        passed &= posix_spawn_file_actions_adddup2(&actions, static_cast<int>(streams[i]->ChildEnd()),
                                                   above + static_cast<int>(i)) == 0;
    for (std::size_t i = 0; i < streams.size(); ++i) {
        passed &= posix_spawn_file_actions_adddup2(&actions, above + static_cast<int>(i),
                                                   static_cast<int>(streams[i]->NumberInChild(i))) == 0;
        passed &= posix_spawn_file_actions_addclose(&actions, above + static_cast<int>(i)) == 0;
    }
    // A process group of its own: the terminal sends Ctrl+C to its
    // foreground group only.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (apartFromInterrupts) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    std::vector<std::string> words{"strovane"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const int spawned =
        passed ? posix_spawn(&m_pipes->pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ) : EMFILE;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(out[1]);
    close(err[1]);
    m_pipes->out = out[0];
    m_pipes->err = err[0];
    if (spawned != 0) {
        *error = std::strerror(spawned);
        m_pipes->pid = -1;
    }
}

ChildProgram::~ChildProgram() {
    Wait();
    for (int fd : {m_pipes->out, m_pipes->err})
        if (fd >= 0)
            close(fd);
}

bool ChildProgram::Started() const { return m_pipes->pid > 0; }

std::string ChildProgram::ReadOutput() { return m_pipes->out >= 0 ? ReadPipe(m_pipes->out) : std::string(); }

std::string ChildProgram::ReadError() { return m_pipes->err >= 0 ? ReadPipe(m_pipes->err) : std::string(); }

int ChildProgram::Wait() {
    if (!Started() || m_pipes->waited)
        return m_pipes->status;
    int status = 0;
    while (waitpid(m_pipes->pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pipes->waited = true;
    m_pipes->status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    m_pipes->signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return m_pipes->status;
}

int ChildProgram::KilledBy() const { return m_pipes->signal; }

} // namespace platform::process
