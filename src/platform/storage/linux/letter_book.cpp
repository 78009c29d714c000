#include "platform/storage/linux/letter_book.h"

#include "platform/storage/linux/system_view.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

namespace platform::storage {
namespace {

constexpr const char* kFolder = "/run/strovane";
constexpr const char* kBook = "letters";
constexpr const char* kNewBook = "letters.new";  // written whole, then renamed over the book
constexpr const char* kLock = "lock";            // held by the one writer at a time
constexpr mode_t kFolderMode = 0755;
constexpr mode_t kBookMode = 0644;
constexpr mode_t kLockMode = 0600;  // readers cannot open it, so cannot hold writers back

std::string OwnerName(uid_t uid) { return uid == 0 ? "root" : "uid " + std::to_string(uid); }

// Why a folder or file of the book cannot be trusted; empty when it belongs
// to owner and no one else may write to it.
std::string Untrusted(const struct stat& st, uid_t owner) {
    if (st.st_uid != owner)
        return "it is owned by " + OwnerName(st.st_uid) + ", not by " + OwnerName(owner);
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return std::string("others may write to it (mode ") + mode + ")";
    }
    return {};
}

// Why path could not be opened as a folder: a link or file in its place, or
// the system's reason.
std::string NotAFolder(const std::string& path, int error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
        return "it is a symbolic link, which is not followed";
    if (error == ENOTDIR)
        return "it is not a folder";
    return std::strerror(error);
}

std::vector<LetterEntry> Parse(const std::string& text) {
    std::vector<LetterEntry> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        LetterEntry entry;
        std::istringstream fields(line);
        if (fields >> entry.letter >> entry.device >> entry.diskseq && entry.letter >= 'D' && entry.letter <= 'Z')
            entries.push_back(entry);
    }
    return entries;
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

} // namespace

LetterBook::LetterBook(const std::string& root) : m_folderPath(UnderRoot(root, kFolder)) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0)
        return;
    const uid_t owner = st.st_uid;
    const bool writer = ::geteuid() == owner;
    const bool made = writer && ::mkdir(m_folderPath.c_str(), kFolderMode) == 0;
    m_folder = ::open(m_folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_folder < 0) {
        if (errno != ENOENT)  // no book yet: root has not read the drives since the machine started
            Refuse(NotAFolder(m_folderPath, errno));
        return;
    }
    if (made)
        (void)::fchmod(m_folder, kFolderMode);  // what the umask took away
    if (const std::string why = ::fstat(m_folder, &st) == 0 ? Untrusted(st, owner) : std::strerror(errno);
        !why.empty()) {
        Refuse(why);
        return;
    }
    if (writer) {
        m_lock = ::openat(m_folder, kLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockMode);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0) {
            Refuse(std::string("its lock: ") + std::strerror(errno));
            return;
        }
    }
    const int book = ::openat(m_folder, kBook, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (book < 0) {
        if (errno != ENOENT)
            Refuse(std::string(kBook) + ": " + (errno == ELOOP ? "a symbolic link" : std::strerror(errno)));
        return;
    }
    std::string why;
    if (::fstat(book, &st) != 0 || !S_ISREG(st.st_mode))
        why = std::string(kBook) + " is not a regular file";
    else if (const std::string untrusted = Untrusted(st, owner); !untrusted.empty())
        why = std::string(kBook) + ": " + untrusted;
    if (why.empty())
        m_entries = Parse(ReadAll(book));
    ::close(book);
    if (!why.empty())
        Refuse(why);
}

LetterBook::~LetterBook() {
    if (m_lock >= 0)
        ::close(m_lock);  // the lock goes with it
    if (m_folder >= 0)
        ::close(m_folder);
}

void LetterBook::Save(const std::vector<LetterEntry>& entries) {
    if (m_lock < 0 || entries == m_entries)
        return;
    std::string text;
    for (const LetterEntry& entry : entries)
        text += std::string(1, entry.letter) + " " + entry.device + " " + std::to_string(entry.diskseq) + "\n";
    const int fd = ::openat(m_folder, kNewBook, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, kBookMode);
    if (fd < 0)
        return;
    const bool written = ::fchmod(fd, kBookMode) == 0 &&
                         ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (written && ::renameat(m_folder, kNewBook, m_folder, kBook) == 0)
        m_entries = entries;
}

// The book is left alone: no process reads or writes it, and each says why
// once, as every process then gives letters without it.
void LetterBook::Refuse(const std::string& why) {
    if (m_lock >= 0)
        ::close(m_lock);
    if (m_folder >= 0)
        ::close(m_folder);
    m_lock = m_folder = -1;
    m_entries.clear();
    static std::mutex said;
    static std::set<std::string> lines;
    const std::string line = "strovane: the letter book in " + m_folderPath + " is not used: " + why;
    const std::lock_guard<std::mutex> hold(said);
    if (lines.insert(line).second)
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace platform::storage
