#include "platform/process/child_stream.h"

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::process {

// A socket pair rather than a pipe: a write to a child that has ended
// fails with EPIPE under MSG_NOSIGNAL instead of raising SIGPIPE, which
// would end the whole station.
ChildStream::ChildStream() {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return;
    shutdown(ends[0], SHUT_WR);
    shutdown(ends[1], SHUT_RD);
    m_read = ends[0];
    m_write = ends[1];
}

ChildStream::~ChildStream() {
    CloseChildEnd();
    Close();
}

void ChildStream::CloseChildEnd() {
    if (m_read != kNone)
        close(static_cast<int>(m_read));
    m_read = kNone;
}

bool ChildStream::Write(const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0 && m_write != kNone) {
        const ssize_t sent = send(static_cast<int>(m_write), next, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return false;
        next += sent;
        count -= static_cast<std::size_t>(sent);
    }
    return count == 0;
}

void ChildStream::Close() {
    if (m_write != kNone)
        close(static_cast<int>(m_write));
    m_write = kNone;
}

// After standard input, output and error: the child gets it there (process.cpp).
std::intptr_t ChildStream::NumberInChild(std::size_t index) const { return 3 + static_cast<std::intptr_t>(index); }

bool IsPassedStream(std::intptr_t number) {
    struct stat status {};
    return number >= 0 && fstat(static_cast<int>(number), &status) == 0 && S_ISSOCK(status.st_mode);
}

std::size_t ReadPassedStream(std::intptr_t number, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = read(static_cast<int>(number), buffer, count);
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

} // namespace platform::process
