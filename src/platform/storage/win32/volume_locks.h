// Raw writes into a mounted volume are refused by Windows (since Vista)
// unless the volume is locked and dismounted first. Before a fusing run
// writes anything, every volume of the card that its writes reach is
// locked (FSCTL_LOCK_VOLUME) and dismounted (FSCTL_DISMOUNT_VOLUME): a
// volume that refuses then refuses the whole run, before BL1, BL2 or the
// partition table are on the card, and not half-way through it. Right after
// a card goes in, Explorer, AutoPlay, the indexer or a virus scanner
// usually have a file open on it for a moment, which refuses the lock: it
// is tried again for a few seconds before the run is refused. The locks
// are kept until the run ends, so that nothing mounts the volume again
// between the run's writes. A write that reaches a volume not locked yet
// (outside a run, or past what the run locked) locks it first, and outside
// a run the lock goes after the write. No volume of the disk that holds
// Windows is ever locked: a write there is refused, and so is every write
// while the system cannot say which disk holds Windows. A card session owns
// the locks of its run (card_session.h), and the locks still held go with
// the object. The system calls go through SystemCalls (system_calls.h).
#pragma once

#include "platform/storage/card_session.h"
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
    VolumeLocks() = default;
    ~VolumeLocks();
    VolumeLocks(const VolumeLocks&) = delete;
    VolumeLocks& operator=(const VolumeLocks&) = delete;

    // A fusing run on disk starts (what its preparation locked on that disk
    // stays locked) or ends (its locks go).
    void BeginRun(DWORD disk);
    void EndRun();

    // Begins a run on disk and, before its first write, locks and dismounts
    // every volume of disk that the writes reach. Returns an empty text, or
    // why the run may not write (which volume, and the system's reason);
    // the locks already taken then go again.
    std::string LockForRun(DWORD disk, const std::vector<WriteRange>& writes);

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
    // Why a volume of the card could not be had: the error that refuses the
    // write, and a line for the operator.
    struct Refusal {
        DWORD error;
        std::string reason;
    };
    // Locks each volume of disk the writes reach that is not locked yet.
    std::optional<Refusal> LockReached(DWORD disk, const std::vector<WriteRange>& writes);
    // Locks and dismounts one volume.
    std::optional<Refusal> LockVolume(const std::u16string& volume);
    void ReleaseAll();
    std::optional<DWORD> m_runDisk;
    std::vector<Held> m_held;
};

} // namespace platform::storage
