// CFile on Linux: a read-only file descriptor. A system error while the file
// is open is thrown as a CFileException carrying the errno value and the
// file's name; the dialog's command handling shows it.
#include "platform/classlib/cfile.h"

#include "platform/classlib/system_error_text.h"
#include "platform/text/wide_format.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

struct ErrnoCause {
    int err;
    CFileException::Cause cause;
};
// Each errno value listed here has a cause of its own. Any other errno becomes genericException,
// and the errno is still kept for the message.
constexpr ErrnoCause kErrnoCauses[] = {
    {ENOENT, CFileException::fileNotFound}, {ENOTDIR, CFileException::badPath},
    {ENAMETOOLONG, CFileException::badPath}, {ELOOP, CFileException::badPath},
    {EACCES, CFileException::accessDenied}, {EPERM, CFileException::accessDenied},
    {EISDIR, CFileException::accessDenied}, {EBADF, CFileException::invalidFile},
    {EIO, CFileException::hardIO},          {ENXIO, CFileException::hardIO},
    {ENOMEDIUM, CFileException::hardIO},
};

CFileException::Cause CauseOf(int err) {
    for (const ErrnoCause& entry : kErrnoCauses)
        if (entry.err == err)
            return entry.cause;
    return CFileException::genericException;
}

[[noreturn]] void Throw(int err, const CString& fileName) { throw CFileException(CauseOf(err), err, fileName); }

} // namespace

namespace platform::classlib {

std::u16string SystemErrorText(LONG osError) { return text::FromUtf8(std::strerror(osError)); }

} // namespace platform::classlib

// Always read-only; sharing is not enforced.
BOOL CFile::OpenSystemFile(const CString& name, CFileException* error) {
    // Fills *error only when a place for it was given, and reports failure without throwing.
    auto fail = [&](CFileException::Cause cause, int err) {
        if (error != nullptr)
            *error = CFileException(cause, err, name);
        return FALSE;
    };
    if (name.IsEmpty())
        return fail(CFileException::badPath, 0);
    // O_NONBLOCK keeps a FIFO from blocking the open until a writer comes.
    const int fd = ::open(platform::text::ToUtf8(name.Str()).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return fail(CauseOf(errno), errno);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        return fail(CauseOf(err), err);
    }
    // Only regular files and block devices are read. A directory is refused as access denied with
    // EISDIR; a FIFO, socket or character device is refused as an invalid file with no system
    // error.
    if (!S_ISREG(st.st_mode) && !S_ISBLK(st.st_mode)) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? fail(CFileException::accessDenied, EISDIR) : fail(CFileException::invalidFile, 0);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // O_NONBLOCK was cleared just before, so reads block as usual. The descriptor and name are
    // kept only once every check has passed.
    m_fd = fd;
    m_strFileName = name;
    return TRUE;
}

ULONGLONG CFile::SystemLength() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        Throw(errno, m_strFileName);
    // A block device's size does not come from st_size, so BLKGETSIZE64 asks the kernel for it in
    // bytes.
    if (!S_ISBLK(st.st_mode))
        return static_cast<ULONGLONG>(st.st_size);
    std::uint64_t bytes = 0;
    if (::ioctl(m_fd, BLKGETSIZE64, &bytes) != 0)
        Throw(errno, m_strFileName);
    return bytes;
}

UINT CFile::SystemReadAt(ULONGLONG position, void* buffer, UINT count) const {
    if (!IsOpen())
        Throw(EBADF, m_strFileName);
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    UINT total = 0;
    while (total < count) {
        // pread names its own offset and leaves the descriptor's offset alone. A read cut short by
        // a signal is retried, and a return of 0 ends the loop at the end of the file, giving
        // fewer than count bytes.
        const ssize_t n = ::pread(m_fd, bytes + total, count - total, static_cast<off_t>(position + total));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            Throw(errno, m_strFileName);
        if (n == 0)
            break;
        total += static_cast<UINT>(n);
    }
    return total;
}

void CFile::Close() {
    ForgetImage();
    if (!IsOpen())
        return;
    const int fd = m_fd;
    // The descriptor is marked closed before close is called, so the object counts as closed even
    // when close throws.
    m_fd = -1;
    // After EINTR the descriptor is closed all the same on Linux.
    if (::close(fd) != 0 && errno != EINTR)
        Throw(errno, m_strFileName);
}

void CFile::Abort() {
    ForgetImage();
    // Abort ignores any error from close, so it can run from the destructor.
    if (IsOpen())
        ::close(m_fd);
    m_fd = -1;
}
