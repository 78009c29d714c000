/*
 * Locks and dismounts the card's volumes that writes reach, and keeps each lock's handle in m_held
 * until the run ends, the disk changes or, outside a run, AfterWrite runs. LockForRun takes every
 * lock before a run writes and drops them all on a refusal; BeforeWrite takes them write by write
 * and reports the reason itself. Both go through LockReached, which first refuses a disk that
 * SystemDiskRefusal objects to and then hands each volume that overlaps a write and is not held
 * yet to LockVolume.
 */
#include "platform/storage/win32/volume_locks.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/win32/disk_queries.h"
#include "platform/storage/win32/system_calls.h"
#include "platform/storage/win32/system_reason.h"
#include "platform/text/wide_format.h"

#include <winioctl.h>

#include <algorithm>
#include <utility>

namespace platform::storage {
namespace {

bool Overlaps(const VolumeExtent& extent, const WriteRange& write) {
    // The ranges are half-open, so touching ranges do not overlap: an extent at 1048576 of 1048576
    // bytes and a write at 2097152 give 2097152 < 2097152, false. A range of length zero never
    // overlaps.
    return write.length > 0 && extent.length > 0 && write.offset < extent.offset + extent.length &&
           extent.offset < write.offset + write.length;
}

// The volume as the operator knows it: its drive letters or folders, else its name.
std::string VolumeText(const std::u16string& volume) {
    const std::u16string mounted = Windows().MountPoints(volume);
    return text::ToUtf8(mounted.empty() ? volume : mounted);
}

// What went wrong with the card's volume, with the system's reason for it.
std::string VolumeRefused(const std::u16string& volume, const std::string& what, DWORD error) {
    return "the card's volume " + VolumeText(volume) + " " + what + " " + SystemReason(error);
}

} // namespace

VolumeLocks::~VolumeLocks() { ReleaseAll(); }

void VolumeLocks::BeginRun(DWORD disk) {
    // A run on another disk drops the first disk's locks; on the same disk, what its preparation
    // locked stays held.
    if (m_runDisk != disk)
        ReleaseAll();
    m_runDisk = disk;
}

void VolumeLocks::EndRun() {
    ReleaseAll();
    m_runDisk.reset();
}

std::string VolumeLocks::LockForRun(DWORD disk, const std::vector<WriteRange>& writes) {
    BeginRun(disk);
    const std::optional<Refusal> refused = LockReached(disk, writes);
    if (!refused)
        return {};
    // This drops the locks taken before the refusal too, so a refused run leaves nothing locked.
    ReleaseAll();
    return refused->reason;
}

DWORD VolumeLocks::BeforeWrite(DWORD disk, ULONGLONG offset, ULONGLONG length) {
    const std::optional<Refusal> refused = LockReached(disk, {WriteRange{offset, length}});
    if (!refused)
        return 0;
    ReportAccess(AccessNote::reason, refused->reason);
    return refused->error;
}

std::optional<VolumeLocks::Refusal> VolumeLocks::LockReached(DWORD disk, const std::vector<WriteRange>& writes) {
    if (std::string refused = SystemDiskRefusal(disk); !refused.empty())
        return Refusal{ERROR_ACCESS_DENIED, std::move(refused)};
    for (const VolumeExtent& extent : AllVolumeExtents()) {
        if (extent.disk != disk ||
            std::none_of(writes.begin(), writes.end(), [&](const WriteRange& write) { return Overlaps(extent, write); }))
            continue;
        // A volume already held is not opened again, so several writes into one volume share its
        // single lock.
        if (std::any_of(m_held.begin(), m_held.end(), [&](const Held& held) { return held.volume == extent.volume; }))
            continue;
        if (std::optional<Refusal> refused = LockVolume(extent.volume))
            return refused;
    }
    return std::nullopt;
}

std::optional<VolumeLocks::Refusal> VolumeLocks::LockVolume(const std::u16string& volume) {
    SystemCalls& system = Windows();
    const HANDLE handle = system.Open(volume, GENERIC_READ | GENERIC_WRITE, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return Refusal{ERROR_ACCESS_DENIED, VolumeRefused(volume, "could not be opened to be locked", ::GetLastError())};
    DWORD lockError = 0;
    for (int attempt = 1; attempt <= kLockTries; ++attempt) {
        if (system.Control(handle, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, nullptr)) {
            lockError = 0;
            break;
        }
        lockError = ::GetLastError();
        // There is no wait after the last try, so a lock that is never granted costs 19 waits of
        // 250 ms.
        if (attempt < kLockTries)
            system.Wait(kLockRetryMilliseconds);
    }
    if (lockError != 0) {
        system.Close(handle);
        return Refusal{ERROR_SHARING_VIOLATION,
                       VolumeRefused(volume,
                                     "is in use by another program (an Explorer window, the indexer or a virus "
                                     "scanner) and could not be locked",
                                     lockError)};
    }
    // The handle is held before the dismount, so a refused dismount still leaves the lock to be
    // dropped by ReleaseAll.
    m_held.push_back(Held{volume, handle});
    if (!system.Control(handle, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, nullptr))
        return Refusal{ERROR_ACCESS_DENIED, VolumeRefused(volume, "could not be dismounted", ::GetLastError())};
    return std::nullopt;
}

void VolumeLocks::AfterWrite() {
    // Inside a run the locks stay until EndRun or a run on another disk.
    if (!m_runDisk)
        ReleaseAll();
}

void VolumeLocks::ReleaseAll() {
    for (const Held& held : m_held)
        Windows().Close(held.handle);  // closing the handle ends the lock
    m_held.clear();
}

} // namespace platform::storage
