// The written files on Linux: opened by descriptor with O_NOFOLLOW, so that
// a link planted at the name after it was looked at is not followed either,
// and checked to be regular files by what was opened, not by name.
#include "platform/files/written_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <utility>

namespace platform::files {

namespace {

constexpr mode_t kFileMode = 0644;
// Names a new file may take before replacing gives up: each is random, so
// only a file made on purpose with the same name takes one.
constexpr int kTemporaryNameTries = 16;

// Closes a descriptor however the function that opened it ends.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    // Hands the descriptor to whoever closes it from now on.
    int Release() { return std::exchange(m_fd, -1); }
    // Closes it now; false when the system reports a write lost on closing.
    bool Close() { return ::close(Release()) == 0; }

private:
    int m_fd;
};

std::string SystemReason(int error) { return std::strerror(error); }

// A name no file in the folder has yet, left out of a folder's listing: the
// bytes being written are not a settings file until they are renamed.
std::string TemporaryName() {
    std::random_device entropy;
    return ".strovane-" + std::to_string(entropy()) + "-" + std::to_string(entropy()) + ".tmp";
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

// The new file takes the owner of the file it replaces (root saving over a
// user's file leaves it the user's) and no permission that file did not
// give. Only root can give a file away; for anyone else the owner stays.
void TakeOver(int fd, const struct stat& replaced) {
    if (replaced.st_uid != ::geteuid() || replaced.st_gid != ::getegid())
        static_cast<void>(::fchown(fd, replaced.st_uid, replaced.st_gid));
    struct stat made {};
    if (::fstat(fd, &made) == 0)
        static_cast<void>(::fchmod(fd, made.st_mode & replaced.st_mode & 07777));
}

} // namespace

std::FILE* OpenToAppend(const std::filesystem::path& path, std::string* why) {
    // Looked at before it is opened: opening a disk for writing, even to
    // write nothing, has the system read its partitions again as it closes.
    if (*why = RefusedTarget(path); !why->empty())
        return nullptr;
    // O_NONBLOCK: a named pipe put at the name meanwhile does not hold the
    // program until something reads it. A regular file ignores it.
    Descriptor fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kFileMode));
    if (fd.Get() < 0) {
        const int error = errno;
        *why = error == ELOOP ? RefusedTarget(path) : "";
        if (why->empty())
            *why = SystemReason(error);
        return nullptr;
    }
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0 || !S_ISREG(opened.st_mode)) {
        *why = "not a regular file";
        return nullptr;
    }
    std::FILE* file = ::fdopen(fd.Get(), "a");
    if (file == nullptr) {
        *why = SystemReason(errno);
        return nullptr;
    }
    fd.Release();  // the stream closes it
    return file;
}

std::string ReplaceWhole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
    const std::filesystem::path name = path.filename();
    if (name.empty() || name == "." || name == "..")
        return "not a file name";
    struct stat replaced {};
    const bool there = ::lstat(path.c_str(), &replaced) == 0;
    const bool replacing = there && S_ISREG(replaced.st_mode);
    // A symbolic link gives up its name like a file; a folder, a device
    // node or a named pipe keeps its place.
    if (there && !replacing && !S_ISLNK(replaced.st_mode)) {
        const std::string refused = RefusedTarget(path);
        return refused.empty() ? "not a regular file" : refused;
    }
    const std::filesystem::path folderPath = path.has_parent_path() ? path.parent_path() : ".";
    const Descriptor folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return "in a folder that cannot be opened (" + SystemReason(errno) + ")";

    std::string temporary;
    int made = -1;
    for (int i = 0; i < kTemporaryNameTries && made < 0; ++i) {
        temporary = TemporaryName();
        made = ::openat(folder.Get(), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        kFileMode);
        if (made < 0 && errno != EEXIST)
            break;
    }
    if (made < 0)
        return "not writable (" + SystemReason(errno) + ")";
    Descriptor fd(made);
    if (replacing)
        TakeOver(fd.Get(), replaced);
    // On the disk before it takes the name, so that a power cut leaves the
    // old file or the whole new one.
    bool written = WriteAll(fd.Get(), bytes) && ::fsync(fd.Get()) == 0;
    int error = errno;
    if (!fd.Close() && written) {
        written = false;
        error = errno;
    }
    if (written && ::renameat(folder.Get(), temporary.c_str(), folder.Get(), name.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(folder.Get(), temporary.c_str(), 0);
        return "not writable (" + SystemReason(error) + ")";
    }
    static_cast<void>(::fsync(folder.Get()));  // and the new name with it
    return "";
}

} // namespace platform::files
