#include "platform/storage/win32/run_disk.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/win32/system_calls.h"
#include "platform/storage/win32/volume_locks.h"

#include <winioctl.h>

#include <algorithm>

namespace platform::storage {
namespace {

// Where the partition table and the first partition's start lie.
constexpr ULONGLONG kPartitionTableArea = 1 << 20;

} // namespace

RunDisk& RunDisk::Instance() {
    static RunDisk disk;
    return disk;
}

void RunDisk::RecordChecked(const DiskIdentity& identity) { m_checked[identity.number] = identity; }

void RunDisk::Begin(DWORD disk) {
    End();
    m_disk = disk;
    VolumeLocks::Instance().BeginRun(disk);
}

void RunDisk::End() {
    if (!m_disk)
        return;
    if (m_wroteTableArea && m_handle != INVALID_HANDLE_VALUE &&
        !Windows().Control(m_handle, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, nullptr))
        ReportAccess(AccessNote::reason, "Windows could not be told of the card's new partition table (Error = " +
                                             std::to_string(::GetLastError()) +
                                             "): take the card out and put it in again before using it");
    VolumeLocks::Instance().EndRun();
    CloseDisk();
    m_disk.reset();
    m_given.clear();
    m_wroteTableArea = false;
}

std::optional<HANDLE> RunDisk::Open(DWORD number, DWORD access) {
    if (!m_disk || *m_disk != number)
        return std::nullopt;
    // What a run writes it reads back: one handle serves both.
    if (access & GENERIC_WRITE)
        access |= GENERIC_READ;
    if (m_handle == INVALID_HANDLE_VALUE || (m_access & access) != access) {
        if (const DWORD refused = OpenChecked(m_access | access); refused != 0) {
            ::SetLastError(refused);
            return INVALID_HANDLE_VALUE;
        }
    }
    HANDLE copy = INVALID_HANDLE_VALUE;
    const HANDLE process = ::GetCurrentProcess();
    if (!::DuplicateHandle(process, m_handle, process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    m_given.push_back(copy);
    return copy;
}

DWORD RunDisk::OpenChecked(DWORD access) {
    CloseDisk();
    SystemCalls& system = Windows();
    // Reads bypass the system's cache, so that a verification reads the card.
    const HANDLE handle = system.Open(DiskPath(*m_disk), access, FILE_FLAG_NO_BUFFERING);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    const std::optional<DiskGeometry> geometry = GeometryOf(handle);
    const std::optional<DiskIdentity> identity = geometry ? IdentityOf(handle, geometry->sizeBytes) : std::nullopt;
    const auto checked = m_checked.find(*m_disk);
    if (!identity || checked == m_checked.end() || !(*identity == checked->second)) {
        system.Close(handle);
        ReportAccess(AccessNote::reason, "disk " + std::to_string(*m_disk) +
                                             " is not the card the drive check found: nothing is written");
        return ERROR_NOT_READY;
    }
    m_handle = handle;
    m_access = access;
    return 0;
}

void RunDisk::CloseDisk() {
    if (m_handle != INVALID_HANDLE_VALUE)
        Windows().Close(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_access = 0;
}

std::optional<DWORD> RunDisk::DiskOf(HANDLE handle) const {
    if (m_disk && std::find(m_given.begin(), m_given.end(), handle) != m_given.end())
        return m_disk;
    return std::nullopt;
}

void RunDisk::Forget(HANDLE handle) { std::erase(m_given, handle); }

void RunDisk::NoteWrite(ULONGLONG offset) {
    if (offset < kPartitionTableArea)
        m_wroteTableArea = true;
}

} // namespace platform::storage
