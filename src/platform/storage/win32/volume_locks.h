// Raw writes into a mounted volume are refused by Windows (since Vista)
// unless the volume is locked and dismounted first. Before a write reaches
// one of the card's volumes, that volume is locked (FSCTL_LOCK_VOLUME) and
// dismounted (FSCTL_DISMOUNT_VOLUME). Right after a card goes in, Explorer,
// AutoPlay, the indexer or a virus scanner usually have a file open on it
// for a moment, which refuses the lock: it is tried again for a few seconds
// before the write is refused. During a fusing run the locks are kept until
// the run ends, so that nothing mounts the volume again between the run's
// writes; outside a run they go after the write. No volume of the disk that
// holds Windows is ever locked: a write there is refused, and so is every
// write while the system cannot say which disk holds Windows. The system
// calls go through SystemCalls (system_calls.h).
#pragma once

#include "platform/wintypes.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::storage {

// How often, and how far apart, a refused lock is tried: about 5 s in all.
inline constexpr int kLockTries = 20;
inline constexpr DWORD kLockRetryMilliseconds = 250;

class VolumeLocks {
public:
    static VolumeLocks& Instance();

    // A fusing run on disk starts or ends; the end releases its locks.
    void BeginRun(DWORD disk);
    void EndRun();

    // Before a write of length bytes at offset of disk: locks and dismounts
    // each volume the write reaches that is not locked yet. Returns 0, or
    // the error that refuses the write (a line for the operator says why).
    DWORD BeforeWrite(DWORD disk, ULONGLONG offset, ULONGLONG length);
    // After the write: outside a run, the locks taken for it go.
    void AfterWrite();

private:
    struct Held {
        std::u16string volume;
        HANDLE handle;
    };
    // Locks and dismounts one volume; 0 or the error that refuses the write.
    DWORD LockVolume(const std::u16string& volume);
    void ReleaseAll();
    std::optional<DWORD> m_runDisk;
    std::vector<Held> m_held;
};

} // namespace platform::storage
