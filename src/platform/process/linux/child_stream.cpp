#include "platform/process/child_stream.h"

#include <cerrno>
#include <sys/socket.h>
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
    if (m_read >= 0)
        close(m_read);
    m_read = -1;
}

bool ChildStream::Write(const void* bytes, std::size_t count) {
    const char* next = static_cast<const char*>(bytes);
    while (count > 0 && m_write >= 0) {
        const ssize_t sent = send(m_write, next, count, MSG_NOSIGNAL);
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
    if (m_write >= 0)
        close(m_write);
    m_write = -1;
}

// After standard input, output and error.
int PassedStreamNumber(std::size_t index) { return 3 + static_cast<int>(index); }

std::size_t ReadPassedStream(int number, void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t got = read(number, buffer, count);
        if (got < 0 && errno == EINTR)
            continue;
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
}

} // namespace platform::process
