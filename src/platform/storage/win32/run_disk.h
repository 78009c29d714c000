// The card's physical disk during a fusing run. It is opened once, at the
// run's first transfer, and checked against what the drive check found:
// the device number, the size and, where the disk gives one, its serial
// number. Every transfer of the run that opens "\\.\PhysicalDriveN" gets a
// duplicate of that one handle, so that a reader unplugged mid-run, and
// another disk that has taken its number meanwhile, is never written. When
// the run ends, after a run that wrote into the card's first MiB (where its
// partition table lies), the system is told to read the disk's layout again
// (IOCTL_DISK_UPDATE_PROPERTIES) while the card's volumes are still locked,
// so that they are not mounted again on the old layout; then the locks go
// and the disk is closed.
#pragma once

#include "platform/storage/card_session.h"
#include "platform/storage/win32/disk_queries.h"

#include <map>
#include <optional>
#include <vector>

namespace platform::storage {

class RunDisk {
public:
    static RunDisk& Instance();

    // The drive check found this disk (checked_card.h).
    void RecordChecked(const DiskIdentity& identity);

    // A fusing run on disk starts; the volume locks its preparation took
    // are kept with it.
    void Begin(DWORD disk);
    // Ends the run (see above). Nothing happens when no run is under way.
    void End();

    // During a run on disk `number`: a duplicate of the run's handle, which
    // is opened with at least `access` (reopened and checked again when an
    // earlier open asked for less); INVALID_HANDLE_VALUE with the error set
    // (ERROR_NOT_READY: not the checked disk) when it cannot be had.
    // nullopt when no run on that disk is under way.
    std::optional<HANDLE> Open(DWORD number, DWORD access);
    // The disk of a handle that Open gave out in this run.
    std::optional<DWORD> DiskOf(HANDLE handle) const;
    // The system gave this handle value to something else.
    void Forget(HANDLE handle);
    // A write of the run is about to reach the disk at offset.
    void NoteWrite(ULONGLONG offset);
    // The run's plan (CardSession::Plan): a write of the run lands inside
    // it or nowhere.
    void SetPlan(std::vector<WriteRange> writes) { m_plan = std::move(writes); }
    bool Planned(ULONGLONG offset, ULONGLONG length) const { return InsideOneOf(m_plan, offset, length); }

private:
    // Opens and checks the run's handle; 0 or the error that refuses it.
    DWORD OpenChecked(DWORD access);
    void CloseDisk();
    std::map<DWORD, DiskIdentity> m_checked;
    std::optional<DWORD> m_disk;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
    DWORD m_access = 0;
    std::vector<HANDLE> m_given;
    bool m_wroteTableArea = false;
    std::vector<WriteRange> m_plan;
};

} // namespace platform::storage
