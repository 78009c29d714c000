// The card's disk as one card session reaches it: one handle, opened at the
// session's first transfer and kept until the session ends. The drive
// check's measure of the card gives its identity (the device number, the
// size and, where the disk gives one, its serial number), and the handle is
// opened only on a disk that still has it, so that a reader unplugged
// before the run, and another disk that has taken its number meanwhile, is
// never written. Reads bypass the system's cache, so that a verification
// reads the card and not what was just written. An image file standing for
// a card (image_drives.h) is opened by its path and has no identity to
// check. After a run that wrote into the card's first MiB (where its
// partition table lies), the system is told to read the disk's layout again
// (IOCTL_DISK_UPDATE_PROPERTIES); the session does so while the card's
// volumes are still locked, so that they are not mounted again on the old
// layout. The system calls go through SystemCalls (system_calls.h).
#pragma once

#include "platform/storage/win32/disk_queries.h"
#include "platform/wintypes.h"

#include <optional>

namespace platform::storage {

class RunDisk {
public:
    RunDisk() = default;
    ~RunDisk();
    RunDisk(const RunDisk&) = delete;
    RunDisk& operator=(const RunDisk&) = delete;

    // The drive check measured the card: the identity its disk must still
    // have when the handle is opened; nullopt when the check could not tell
    // it, and then no disk opens.
    void Checked(std::optional<DiskIdentity> identity);

    // The handle on disk `number`, opened with at least `access` (opened
    // again, and checked again, when an earlier open asked for less);
    // INVALID_HANDLE_VALUE with the error set when it cannot be had:
    // ERROR_NOT_READY when the disk is not the card the check found, or
    // not the one the handle is already open on.
    HANDLE Open(DWORD number, DWORD access);
    // The open disk's size in bytes.
    ULONGLONG SizeBytes() const { return m_sizeBytes; }
    // The open disk is an image file: it has no volumes to lock and no
    // layout for the system to read again.
    bool IsImage() const { return m_image; }

    // A write is about to reach the disk at offset.
    void NoteWrite(ULONGLONG offset);
    // After a write into the partition table's area: tells the system to
    // read the card's layout again, and the operator when it cannot.
    void AnnounceLayout();
    void Close();

private:
    // Opens the physical disk and checks it; 0 or the error that refuses it.
    DWORD OpenChecked(DWORD number, DWORD access);
    // Opens the image file that stands for disk `number`; 0 or the error.
    DWORD OpenImage(DWORD number, DWORD access);
    std::optional<DiskIdentity> m_checked;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    DWORD m_number = 0;
    DWORD m_access = 0;
    ULONGLONG m_sizeBytes = 0;
    bool m_image = false;
    bool m_wroteTableArea = false;
};

} // namespace platform::storage
