// Test fixture, needs root, FUSE and python3-fusepy: a file whose reads
// fail with EIO from a given offset on, served by failing_file_fs.py in a
// process of its own, which is ended by its id (taking the mount with it).
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>

class FailingFile {
public:
    // The file `name` in folder dir, with the bytes of source; a read that
    // reaches failFrom or beyond fails.
    FailingFile(const std::string& dir, const std::string& name, const std::string& source, std::uint64_t failFrom)
        : m_dir(dir), m_path(dir + "/" + name) {
        const char* sourceDir = std::getenv("STROVANE_SOURCE_DIR");
        const std::string script = std::string(sourceDir ? sourceDir : ".") + "/tests/support/failing_file_fs.py";
        if (::geteuid() != 0 || !std::filesystem::exists("/dev/fuse") || !std::filesystem::exists(script)) {
            m_whyNot = "needs root, /dev/fuse and " + script;
            return;
        }
        std::filesystem::create_directories(dir);
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string from = std::to_string(failFrom);
            ::execl("/usr/bin/python3", "python3", script.c_str(), dir.c_str(), name.c_str(), source.c_str(), from.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 200 && !std::filesystem::exists(m_path); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (!std::filesystem::exists(m_path))
            m_whyNot = "the FUSE file system did not start (fuse3 and python3-fusepy are needed)";
    }
    ~FailingFile() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        ::umount2(m_dir.c_str(), MNT_DETACH);  // where the process left its mount behind
    }
    FailingFile(const FailingFile&) = delete;
    FailingFile& operator=(const FailingFile&) = delete;

    // Empty when the file is served.
    const std::string& WhyNot() const { return m_whyNot; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_dir, m_path, m_whyNot;
    pid_t m_pid = -1;
};
