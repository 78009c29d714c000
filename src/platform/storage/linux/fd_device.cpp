/*
 * Wraps one open descriptor (a block device, a regular image file or another node) as the device a
 * run reads and writes. Open and Adopt stat the descriptor once to fix its kind, which later
 * decides whether ioctls or fstat answer size, sector size and identity. Transfer hands aligned
 * buffers straight to Move, which loops pread or pwrite, and copies unaligned ones through a 1 MiB
 * aligned bounce buffer when the descriptor is direct. WriteAt marks the device dirty, Flush calls
 * fdatasync only while it is dirty, and the destructor flushes before closing. Failures come back
 * as system error codes from ErrorFromErrno.
 */
#include "platform/storage/linux/fd_device.h"

#include "platform/storage/linux/error_map.h"
#include "platform/storage/storage.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#ifndef BLKGETDISKSEQ
#define BLKGETDISKSEQ _IOR(0x12, 128, __u64)  // Linux 5.15; older headers lack it
#endif

namespace platform::storage {
namespace {

// How long a run waits for a prober's shared lock on the device to go.
constexpr int kLockAttempts = 50;
// 50 pauses of 20 ms: about one second before LockExclusive gives up with ERROR_SHARING_VIOLATION.
constexpr useconds_t kLockPause = 20000;

// Memory alignment that satisfies direct transfers on every device here
// (logical blocks of 512 or 4096 bytes).
constexpr std::uintptr_t kDirectAlignment = 4096;
// Bounce buffer for unaligned direct transfers, moved in pieces of this size.
constexpr std::uint32_t kBounceSize = 1u << 20;

FdDevice::Kind KindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return FdDevice::Kind::regular;
    if (S_ISBLK(st.st_mode))
        return FdDevice::Kind::block;
    return FdDevice::Kind::other;
}

// pread or pwrite until length bytes have moved. A read stops at the end of
// the data; a write that fails after some bytes have reached the device
// reports those bytes (a short write) rather than the error.
std::uint32_t Move(int fd, bool write, std::uint64_t offset, std::uint8_t* p, std::uint32_t length,
                   std::uint32_t* done) {
    *done = 0;
    while (*done < length) {
        const std::size_t want = length - *done;
        const off_t at = static_cast<off_t>(offset + *done);
        const ssize_t n = write ? ::pwrite(fd, p + *done, want, at) : ::pread(fd, p + *done, want, at);
        if (n < 0) {
            // A call interrupted by a signal is retried from the same point.
            if (errno == EINTR)
                continue;
            // Returning 0 with *done short of length tells the caller the write was partial.
            if (write && *done > 0)
                return 0;
            return ErrorFromErrno(errno);
        }
        *done += static_cast<std::uint32_t>(n);
        // n == 0 ends both loops; a short read is taken as the end of the data, so reading 4096
        // bytes that start 2048 before the end gets 2048, stops, and returns 0. A short write
        // loops again.
        if (n == 0 || (!write && static_cast<std::size_t>(n) < want))
            break;
    }
    return 0;
}

} // namespace

void FdDevice::FreeAligned::operator()(void* p) const { std::free(p); }

// Open passes true for dropCacheOnRead only when it had to drop O_DIRECT (Adopt always passes
// false), and the same flag turns on a sync after each write, so a buffered device still bypasses
// the cache on reads and syncs its writes.
FdDevice::FdDevice(int fd, Kind kind, dev_t rdev, bool direct, bool dropCacheOnRead)
    : m_fd(fd), m_kind(kind), m_rdev(rdev), m_direct(direct), m_dropCacheOnRead(dropCacheOnRead),
      m_syncAfterWrite(dropCacheOnRead) {}

// What was written is made durable before the device goes, as a handle to
// a disk flushes as it closes.
FdDevice::~FdDevice() {
    Flush();
    ::close(m_fd);
}

std::unique_ptr<FdDevice> FdDevice::Open(const std::string& path, int accessFlags, bool direct,
                                         std::uint32_t* error) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is cleared below.
    const int flags = accessFlags | O_CLOEXEC | O_NONBLOCK;
    // The mode 0666 matters only if accessFlags include O_CREAT; the umask then trims it.
    int fd = ::open(path.c_str(), flags | (direct ? O_DIRECT : 0), 0666);
    bool fellBack = false;
    // EINVAL on a direct open means the file system or device refuses O_DIRECT, as tmpfs does; the
    // open is retried buffered.
    if (fd < 0 && direct && errno == EINVAL) {
        fd = ::open(path.c_str(), flags, 0666);
        fellBack = true;
    }
    struct stat st {};
    // errno is mapped before close, which could overwrite it.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        *error = ErrorFromErrno(errno);
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    *error = 0;
    // Direct only if O_DIRECT was asked for and the first open took it.
    return std::unique_ptr<FdDevice>(
        new FdDevice(fd, KindOf(st), st.st_rdev, direct && !fellBack, fellBack));
}

// Takes ownership of fd: it is closed here on failure and by the destructor otherwise.
std::unique_ptr<FdDevice> FdDevice::Adopt(int fd, bool direct, std::uint32_t* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *error = ErrorFromErrno(errno);
        ::close(fd);
        return nullptr;
    }
    *error = 0;
    return std::unique_ptr<FdDevice>(new FdDevice(fd, KindOf(st), st.st_rdev, direct, false));
}

std::uint64_t FdDevice::SizeBytes() const {
    if (m_kind == Kind::block) {
        std::uint64_t bytes = 0;
        // Block devices report size through BLKGETSIZE64 because their st_size is 0; a failed
        // ioctl also yields 0.
        return ::ioctl(m_fd, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
    }
    struct stat st {};
    return ::fstat(m_fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint32_t FdDevice::LogicalSectorBytes() const {
    int bytes = 0;
    // Falls back to 512 for files, other nodes, a failed ioctl or a nonpositive answer.
    if (m_kind == Kind::block && ::ioctl(m_fd, BLKSSZGET, &bytes) == 0 && bytes > 0)
        return static_cast<std::uint32_t>(bytes);
    return 512;
}

std::uint32_t FdDevice::Flush() {
    // Without writes since the last successful flush no fdatasync is made; a failed fdatasync
    // leaves m_dirty set so the next Flush tries again.
    if (!m_dirty)
        return 0;
    if (::fdatasync(m_fd) != 0)
        return ErrorFromErrno(errno);
    m_dirty = false;
    return 0;
}

DiskIdentity FdDevice::Identity() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return {};
    // Files are told apart by device and inode, block devices by device number plus the kernel's
    // disk sequence, which changes when new media appear; the sequence is 0 where the ioctl fails.
    if (m_kind != Kind::block)
        return DiskIdentity{st.st_dev, st.st_ino, 0};
    std::uint64_t sequence = 0;
    if (::ioctl(m_fd, BLKGETDISKSEQ, &sequence) != 0)
        sequence = 0;
    return DiskIdentity{st.st_rdev, 0, sequence};
}

std::uint32_t FdDevice::LockExclusive() {
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
            return 0;
        // Only a lock held elsewhere (EWOULDBLOCK) or an interrupt is waited out; any other error
        // returns at once.
        if (errno != EWOULDBLOCK && errno != EINTR)
            return ErrorFromErrno(errno);
        ::usleep(kLockPause);
    }
    return ERROR_SHARING_VIOLATION;
}

// Returns an errno value, not a system error code; 0 for anything but a block device.
int FdDevice::RereadPartitionTable() {
    if (m_kind != Kind::block)
        return 0;
    return ::ioctl(m_fd, BLKRRPART) == 0 ? 0 : errno;
}

std::uint32_t FdDevice::Truncate() { return ::ftruncate(m_fd, 0) == 0 ? 0 : ErrorFromErrno(errno); }

std::uint32_t FdDevice::ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* done) {
    // Drops cached pages of the range first so the read comes from the device; the hint's result
    // is ignored.
    if (m_dropCacheOnRead)
        ::posix_fadvise(m_fd, static_cast<off_t>(offset), length, POSIX_FADV_DONTNEED);
    return Transfer(false, offset, buffer, length, done);
}

std::uint32_t FdDevice::WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t length,
                                std::uint32_t* done) {
    // Transfer only reads from the buffer when writing.
    const std::uint32_t error = Transfer(true, offset, const_cast<void*>(buffer), length, done);
    // A write that moved some bytes marks the device dirty even when it then failed, so Flush will
    // sync them.
    if (*done > 0)
        m_dirty = true;
    // Syncs only after a write that fully succeeded; the sync's error then replaces the success.
    if (error == 0 && *done > 0 && m_syncAfterWrite)
        return Flush();
    return error;
}

std::uint32_t FdDevice::Transfer(bool write, std::uint64_t offset, void* buffer, std::uint32_t length,
                                 std::uint32_t* done) {
    // Only the buffer address decides the bounce: a buffer aligned to 4096 goes straight to Move.
    if (m_direct && reinterpret_cast<std::uintptr_t>(buffer) % kDirectAlignment != 0)
        return TransferBounced(write, offset, buffer, length, done);
    return Move(m_fd, write, offset, static_cast<std::uint8_t*>(buffer), length, done);
}

std::uint32_t FdDevice::TransferBounced(bool write, std::uint64_t offset, void* buffer, std::uint32_t length,
                                        std::uint32_t* done) {
    *done = 0;
    // The bounce buffer is allocated on the first unaligned transfer, kept for later ones, and
    // freed through FreeAligned.
    if (!m_bounce)
        m_bounce.reset(static_cast<std::uint8_t*>(std::aligned_alloc(kDirectAlignment, kBounceSize)));
    if (!m_bounce)
        return ERROR_NOT_ENOUGH_MEMORY;
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (*done < length) {
        // Pieces of at most 1 MiB: 2.5 MiB moves as 1 MiB, 1 MiB and 0.5 MiB.
        const std::uint32_t piece = std::min(kBounceSize, length - *done);
        if (write)
            std::memcpy(m_bounce.get(), p + *done, piece);
        std::uint32_t moved = 0;
        const std::uint32_t error = Move(m_fd, write, offset + *done, m_bounce.get(), piece, &moved);
        // Bytes read are copied out even when Move failed partway, so the buffer matches *done.
        if (!write)
            std::memcpy(p + *done, m_bounce.get(), moved);
        *done += moved;
        if (error != 0)
            return write && *done > 0 ? 0 : error;
        // A short piece means the data ended, so the loop stops.
        if (moved < piece)
            break;
    }
    return 0;
}

} // namespace platform::storage
