/*
 * Holds at most one open handle for a session's card, either the physical disk or the image file
 * standing in for it. Checked records the identity the drive check found, and Open opens a
 * physical disk only when its number, size and serial equal that identity. Open reuses the handle
 * for the same disk when its access suffices, and otherwise reopens it with the combined access.
 * NoteWrite flags writes in the first MiB, and AnnounceLayout then asks the system to reread a
 * physical disk's layout; Close releases the handle.
 */
#include "platform/storage/win32/run_disk.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/system_calls.h"

#include <winioctl.h>

#include <string>

namespace platform::storage {
namespace {

// Where the partition table and the first partition's start lie.
constexpr ULONGLONG kPartitionTableArea = 1 << 20;

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// Reports the refusal; the ERROR_NOT_READY it returns is what callers read from the last error.
DWORD NotTheCheckedCard(DWORD number) {
    ReportAccess(AccessNote::reason,
                 "disk " + std::to_string(number) + " is not the card the drive check found: nothing is written");
    return ERROR_NOT_READY;
}

} // namespace

RunDisk::~RunDisk() { Close(); }

// With nullopt recorded, every physical-disk open is refused by OpenChecked.
void RunDisk::Checked(std::optional<DiskIdentity> identity) { m_checked = std::move(identity); }

// A read handle on disk 3 asked for writing is reopened with read and write together. A request
// for disk 4 while disk 3 is open is refused and the handle is kept. A failure sets the last error
// and returns INVALID_HANDLE_VALUE.
HANDLE RunDisk::Open(DWORD number, DWORD access) {
    const bool open = m_handle != INVALID_HANDLE_VALUE;
    DWORD refused = 0;
    if (open && m_number != number) {
        // The session's one card: its handle serves no other disk.
        refused = NotTheCheckedCard(number);
    } else if (!open || (m_access & access) != access) {
        // What a session writes it reads back: one handle serves both.
        const DWORD wanted = m_access | access | ((access & GENERIC_WRITE) ? GENERIC_READ : 0);
        // The old handle is closed before the reopen, so after a failed reopen none is open.
        Close();
        refused = ImageDrives::Instance().ByDisk(number) != nullptr ? OpenImage(number, wanted)
                                                                    : OpenChecked(number, wanted);
    }
    if (refused == 0)
        return m_handle;
    ::SetLastError(refused);
    return INVALID_HANDLE_VALUE;
}

// Opens unbuffered, then asks geometry and identity. A missing answer, a missing checked identity,
// or any mismatch closes the handle and refuses.
DWORD RunDisk::OpenChecked(DWORD number, DWORD access) {
    SystemCalls& system = Windows();
    const HANDLE handle = system.Open(DiskPath(number), access, FILE_FLAG_NO_BUFFERING);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    const std::optional<DiskGeometry> geometry = GeometryOf(handle);
    const std::optional<DiskIdentity> identity = geometry ? IdentityOf(handle, geometry->sizeBytes) : std::nullopt;
    if (!identity || !m_checked || !(*identity == *m_checked)) {
        system.Close(handle);
        return NotTheCheckedCard(number);
    }
    m_handle = handle;
    m_number = number;
    m_access = access;
    m_sizeBytes = geometry->sizeBytes;
    m_image = false;
    return 0;
}

// The image is a file: its reads come through the system's cache, which
// holds what was written, so unbuffered access (which a file on a disk of
// 4096-byte sectors would refuse for 512-byte transfers) is not asked for.
DWORD RunDisk::OpenImage(DWORD number, DWORD access) {
    // ByDisk cannot be null here: Open chose this path only when it found the image.
    const HANDLE handle = ::CreateFileW(AsWide(ImageDrives::Instance().ByDisk(number)->path.c_str()), access,
                                        kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return ::GetLastError();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle, &size)) {
        const DWORD error = ::GetLastError();
        ::CloseHandle(handle);
        return error;
    }
    m_handle = handle;
    m_number = number;
    m_access = access;
    // The file's length at open stands as the disk's size.
    m_sizeBytes = static_cast<ULONGLONG>(size.QuadPart);
    m_image = true;
    return 0;
}

// Only writes starting before 1,048,576 bytes count: an offset of 512 sets the flag, an offset of
// 2 MiB does not.
void RunDisk::NoteWrite(ULONGLONG offset) {
    if (offset < kPartitionTableArea)
        m_wroteTableArea = true;
}

// Only physical disks are told; the flag is cleared in every case, so a failure is reported once.
void RunDisk::AnnounceLayout() {
    if (m_wroteTableArea && !m_image && m_handle != INVALID_HANDLE_VALUE &&
        !Windows().Control(m_handle, IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, nullptr))
        ReportAccess(AccessNote::reason, "Windows could not be told of the card's new partition table (Error = " +
                                             std::to_string(::GetLastError()) +
                                             "): take the card out and put it in again before using it");
    m_wroteTableArea = false;
}

void RunDisk::Close() {
    if (m_handle == INVALID_HANDLE_VALUE)
        return;
    // Image handles were opened with CreateFileW directly, disk handles through SystemCalls, so
    // each is closed the way it was opened. The disk number and image flag are left as they were.
    if (m_image)
        ::CloseHandle(m_handle);
    else
        Windows().Close(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    m_access = 0;
    m_sizeBytes = 0;
}

} // namespace platform::storage
