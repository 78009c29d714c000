#include "platform/storage/linux/letter_book.h"

#include "platform/storage/linux/system_view.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace platform::storage {
namespace {

constexpr const char* kBookName = "strovane/letters";

// Opens (creating) the book in folder, or -1.
int OpenIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder / "strovane", error);
    return ::open((folder / kBookName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
}

} // namespace

LetterBook::LetterBook(const std::string& root) {
    m_fd = OpenIn(UnderRoot(root, "/run"));
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (m_fd < 0 && root == "/" && runtime != nullptr && runtime[0] == '/')
        m_fd = OpenIn(runtime);
    if (m_fd < 0)
        return;
    if (::flock(m_fd, LOCK_EX) != 0) {
        ::close(m_fd);
        m_fd = -1;
        return;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::pread(m_fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        LetterEntry entry;
        std::istringstream fields(line);
        if (fields >> entry.letter >> entry.device >> entry.diskseq && entry.letter >= 'D' && entry.letter <= 'Z')
            m_entries.push_back(entry);
    }
}

LetterBook::~LetterBook() {
    if (m_fd >= 0)
        ::close(m_fd);  // the lock goes with it
}

void LetterBook::Save() {
    if (m_fd < 0)
        return;
    std::string text;
    for (const LetterEntry& entry : m_entries)
        text += std::string(1, entry.letter) + " " + entry.device + " " + std::to_string(entry.diskseq) + "\n";
    if (::ftruncate(m_fd, 0) == 0)
        (void)!::pwrite(m_fd, text.data(), text.size(), 0);
}

} // namespace platform::storage
