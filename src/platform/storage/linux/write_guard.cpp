#include "platform/storage/linux/write_guard.h"

#include "platform/storage/linux/run_session.h"
#include "platform/storage/storage.h"

#include <algorithm>

namespace platform::storage {

bool NeverWritten(const Disk& disk) { return disk.number == 0 || disk.holdsSystem; }

std::uint32_t WriteGuard::Admit(RunSession& run, const Disk& disk, std::uint64_t offset, std::uint64_t length) {
    if (NeverWritten(disk))
        return ERROR_ACCESS_DENIED;
    // Only a run writes a disk, and only where its plan says: a write
    // outside the session's plan, or to another disk, goes nowhere.
    if (!run.Serves(disk) || !run.Planned(offset, length))
        return ERROR_ACCESS_DENIED;
    const SystemView& view = run.WriteView(DiskNamespace::Current().Root(), disk);
    const std::vector<ByteRange> inUse = InUseRanges(disk, view);
    if (std::any_of(inUse.begin(), inUse.end(), [&](const ByteRange& range) { return range.Overlaps(offset, length); }))
        return ERROR_ACCESS_DENIED;
    if (const std::uint32_t refused = m_claims.Claim(&run, view, disk, offset, length); refused != 0)
        return refused;
    run.NoteWrite(offset);
    return 0;
}

} // namespace platform::storage
