// Test fixture, needs root: a partition mounted by a process in a mount
// namespace of its own, invisible in the test's mount table.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

// A new mount namespace starts with a copy of every mount of the machine,
// other tests' cards too; where the machine's mounts do not propagate, its
// copy would keep another test's file system mounted after that test
// unmounted it, and that card busy. A shell command run first in the new
// namespace drops the copies of loop devices' mounts there, each made
// private first so that dropping it reaches no other namespace.
inline const char* const kDropOtherLoopMounts =
    "for m in $(awk '$1 ~ /^\\/dev\\/loop/ { print $2 }' /proc/self/mounts | sort -r); do "
    "mount --make-private \"$m\" 2>/dev/null; umount -l \"$m\" 2>/dev/null; done; ";

// A partition mounted by a process in a mount namespace of its own: the
// mount is invisible in this process's mount table. It is made below a
// private tmpfs of this namespace, so that it cannot propagate back here
// (unshare cannot make "/" private inside a chroot, where "/" is no mount
// point). The process is ended by its id, which takes the mount with it.
class MountInOtherNamespace {
public:
    MountInOtherNamespace(const std::string& device, const std::string& dir) : m_private(dir) {
        std::filesystem::create_directories(dir);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, nullptr) != 0)
            return;
        m_tmpfs = true;
        if (::mount(nullptr, dir.c_str(), nullptr, MS_PRIVATE, nullptr) != 0)
            return;
        const std::string target = dir + "/fs";
        const std::string ready = dir + "/ready";
        const std::string script = std::string(kDropOtherLoopMounts) + "mkdir " + target + " && mount " + device +
                                   " " + target + " && touch " + ready + " && exec sleep 60";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execlp("unshare", "unshare", "-m", "--propagation", "unchanged", "sh", "-c", script.c_str(),
                     static_cast<char*>(nullptr));
            ::_exit(127);
        }
        for (int i = 0; i < 100 && m_pid > 0 && !std::filesystem::exists(ready); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_mounted = std::filesystem::exists(ready);
    }
    ~MountInOtherNamespace() {
        End();
        if (m_tmpfs)
            ::umount(m_private.c_str());
    }
    MountInOtherNamespace(const MountInOtherNamespace&) = delete;
    MountInOtherNamespace& operator=(const MountInOtherNamespace&) = delete;
    bool Mounted() const { return m_mounted; }
    void End() {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        m_mounted = false;
    }

private:
    std::string m_private;
    bool m_tmpfs = false;
    pid_t m_pid = -1;
    bool m_mounted = false;
};
