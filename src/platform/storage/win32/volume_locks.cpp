#include "platform/storage/win32/volume_locks.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/win32/disk_queries.h"
#include "platform/storage/win32/system_calls.h"
#include "platform/text/wide_format.h"

#include <winioctl.h>

#include <algorithm>

namespace platform::storage {
namespace {

bool Overlaps(const VolumeExtent& extent, ULONGLONG offset, ULONGLONG length) {
    return length > 0 && extent.length > 0 && offset < extent.offset + extent.length && extent.offset < offset + length;
}

// The volume as the operator knows it: its drive letters or folders, else its name.
std::string VolumeText(const std::u16string& volume) {
    const std::u16string mounted = Windows().MountPoints(volume);
    return text::ToUtf8(mounted.empty() ? volume : mounted);
}

} // namespace

VolumeLocks& VolumeLocks::Instance() {
    static VolumeLocks locks;
    return locks;
}

void VolumeLocks::BeginRun(DWORD disk) {
    ReleaseAll();
    m_runDisk = disk;
}

void VolumeLocks::EndRun() {
    ReleaseAll();
    m_runDisk.reset();
}

DWORD VolumeLocks::BeforeWrite(DWORD disk, ULONGLONG offset, ULONGLONG length) {
    const std::optional<std::vector<DWORD>> systemDisks = SystemDisks();
    if (!systemDisks) {
        ReportAccess(AccessNote::reason, "the disk that holds Windows cannot be found: nothing is written");
        return ERROR_ACCESS_DENIED;
    }
    if (std::find(systemDisks->begin(), systemDisks->end(), disk) != systemDisks->end())
        return ERROR_ACCESS_DENIED;
    for (const VolumeExtent& extent : AllVolumeExtents()) {
        if (extent.disk != disk || !Overlaps(extent, offset, length))
            continue;
        if (std::any_of(m_held.begin(), m_held.end(), [&](const Held& held) { return held.volume == extent.volume; }))
            continue;
        if (const DWORD refused = LockVolume(extent.volume); refused != 0)
            return refused;
    }
    return 0;
}

DWORD VolumeLocks::LockVolume(const std::u16string& volume) {
    SystemCalls& system = Windows();
    const HANDLE handle = system.Open(volume, GENERIC_READ | GENERIC_WRITE, 0);
    if (handle == INVALID_HANDLE_VALUE)
        return ERROR_ACCESS_DENIED;
    DWORD lockError = 0;
    for (int attempt = 1; attempt <= kLockTries; ++attempt) {
        if (system.Control(handle, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, nullptr)) {
            lockError = 0;
            break;
        }
        lockError = ::GetLastError();
        if (attempt < kLockTries)
            system.Wait(kLockRetryMilliseconds);
    }
    if (lockError != 0) {
        system.Close(handle);
        ReportAccess(AccessNote::reason, "the card's volume " + VolumeText(volume) +
                                             " is in use by another program (an Explorer window, the indexer or a "
                                             "virus scanner) and could not be locked: Error = " +
                                             std::to_string(lockError) + ",");
        return ERROR_SHARING_VIOLATION;
    }
    m_held.push_back(Held{volume, handle});
    if (!system.Control(handle, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, nullptr))
        return ERROR_ACCESS_DENIED;
    return 0;
}

void VolumeLocks::AfterWrite() {
    if (!m_runDisk)
        ReleaseAll();
}

void VolumeLocks::ReleaseAll() {
    for (const Held& held : m_held)
        Windows().Close(held.handle);  // closing the handle ends the lock
    m_held.clear();
}

} // namespace platform::storage
