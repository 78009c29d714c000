// Exclusive claims on what a raw write lands on. A partition mounted in
// another mount namespace, lazily unmounted but still in use, a member of an
// md array, a device-mapper volume or a btrfs file system, or a file system
// mounted a moment after the drive check: none shows in this process's
// mount table, but each holds its block device exclusively, and an O_EXCL
// open of that device fails with EBUSY. Before each write the partitions
// the written range overlaps are claimed that way (the whole disk when it
// has no partitions; for an image file, the same on every loop device over
// it), and the claims are held until the write is done, so nothing can
// mount them meanwhile either.
#pragma once

#include "platform/storage/linux/disk_namespace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::storage {

class RunSession;

class WriteClaims {
public:
    WriteClaims() = default;
    ~WriteClaims();
    WriteClaims(const WriteClaims&) = delete;
    WriteClaims& operator=(const WriteClaims&) = delete;

    // Claims what a write of `length` bytes at `offset` of disk lands on.
    // Returns 0, or ERROR_SHARING_VIOLATION when a device is in use (its
    // node then in BusyDevice()), or the error of a node that cannot be
    // opened; nothing stays claimed on failure.
    // view is what concerns writes to disk (ReadWriteView), read for this
    // write; run is the session that writes, whose own claim on the whole
    // card stands for the partitions' (none when only asking).
    std::uint32_t Claim(RunSession* run, const SystemView& view, const Disk& disk, std::uint64_t offset,
                        std::uint64_t length);
    const std::string& BusyDevice() const { return m_busy; }

private:
    void Release();
    std::vector<int> m_fds;
    std::string m_busy;
};

} // namespace platform::storage
