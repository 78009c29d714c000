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

// The book's folder, checked: made first where this process writes the
// book; -1 where there is none (root has not read the drives since the
// machine started) or, with *why set, where it cannot be trusted.
int OpenFolder(const std::string& path, uid_t owner, bool writer, std::string* why) {
    const bool made = writer && ::mkdir(path.c_str(), kFolderMode) == 0;
    const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (errno != ENOENT)
            *why = NotAFolder(path, errno);
        return -1;
    }
    if (made)
        (void)::fchmod(folder, kFolderMode);  // what the umask took away
    struct stat st {};
    *why = ::fstat(folder, &st) == 0 ? Untrusted(st, owner) : std::strerror(errno);
    return folder;
}

// Reads the book in folder into *entries (none where there is no book yet);
// why it cannot be trusted, or empty.
std::string ReadBook(int folder, uid_t owner, std::vector<LetterEntry>* entries) {
    const int book = ::openat(folder, kBook, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (book < 0)
        return errno == ENOENT ? std::string()
                               : std::string(kBook) + ": " + (errno == ELOOP ? "a symbolic link" : std::strerror(errno));
    struct stat st {};
    std::string why;
    if (::fstat(book, &st) != 0 || !S_ISREG(st.st_mode))
        why = std::string(kBook) + " is not a regular file";
    else if (const std::string untrusted = Untrusted(st, owner); !untrusted.empty())
        why = std::string(kBook) + ": " + untrusted;
    else
        *entries = Parse(ReadAll(book));
    ::close(book);
    return why;
}

} // namespace

LetterBook::LetterBook(const std::string& root) : m_folderPath(UnderRoot(root, kFolder)) {
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0)
        return;
    const uid_t owner = st.st_uid;
    const bool writer = ::geteuid() == owner;
    std::string why;
    m_folder = OpenFolder(m_folderPath, owner, writer, &why);
    if (m_folder >= 0 && why.empty() && writer) {
        m_lock = ::openat(m_folder, kLock, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kLockMode);
        if (m_lock < 0 || ::flock(m_lock, LOCK_EX) != 0)
            why = std::string("its lock: ") + std::strerror(errno);
    }
    if (m_folder >= 0 && why.empty())
        why = ReadBook(m_folder, owner, &m_entries);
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
    // Made anew, never opened as it was found: whatever a crash left under
    // the name goes first.
    ::unlinkat(m_folder, kNewBook, 0);
    const int fd = ::openat(m_folder, kNewBook, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kBookMode);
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
