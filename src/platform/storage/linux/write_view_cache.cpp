#include "platform/storage/linux/write_view_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>

namespace platform::storage {
namespace {

constexpr std::array<const char*, 3> kTables = {"/proc/partitions", "/proc/self/mountinfo", "/proc/swaps"};

// The whole text of a file; a missing file reads as a mark of its own, so
// that a table appearing or going counts as a change.
void AppendFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        text += "\x01missing\x01";
        return;
    }
    char buffer[8192];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            text += "\x01unreadable\x01";
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    text += '\0';
}

} // namespace

const SystemView& WriteViewCache::Current(const std::string& root, const Disk& disk) {
    // The tables are read before the view: whatever changes after this
    // point shows as a change before the next write.
    std::string tables;
    for (const char* table : kTables)
        AppendFile(UnderRoot(root, table), tables);
    std::string source = root + '\0' + disk.devicePath;
    if (!m_read || tables != m_tables || source != m_source) {
        m_view = ReadWriteView(root, disk);
        m_tables = std::move(tables);
        m_source = std::move(source);
        m_read = true;
    }
    return m_view;
}

} // namespace platform::storage
