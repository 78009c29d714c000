// Whether a raw write may land where it would: the one entry point every
// write to a disk passes, just before its bytes go.
//
// Disk 0 (the disk of the running system) and every disk holding a part of
// the running system are never written. Any other disk is written only by
// a run, inside the plan the run handed its card session (card_session.h):
// a write with no run, with no plan, or outside the plan is refused. A mounted partition is never
// written: the mount, swap and holder tables give the first refusal
// (InUseRanges, one definition of "in use" for the whole tool), and the
// exclusive claims are the authority, since they also catch what those
// tables cannot show (write_claims.h): the run's claim on the whole card
// where it holds one (card_session.h), else a claim on each partition the
// write lands on, held until the write is done.
#pragma once

#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/write_claims.h"

#include <cstdint>

namespace platform::storage {

class RunSession;

// Disk 0 and the disks that hold the running system.
bool NeverWritten(const Disk& disk);

class WriteGuard {
public:
    // Returns 0 when a write of `length` bytes at `offset` of disk may go,
    // with what it lands on claimed until the guard goes; else the error
    // that refuses it (ERROR_ACCESS_DENIED for the system or what is in use,
    // ERROR_SHARING_VIOLATION for what another program holds).
    // run is the session whose write it is.
    std::uint32_t Admit(RunSession& run, const Disk& disk, std::uint64_t offset, std::uint64_t length);

private:
    WriteClaims m_claims;
};

} // namespace platform::storage
