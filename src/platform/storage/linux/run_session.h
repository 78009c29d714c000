// A card session's hold on its card on Linux (card_session.h): the run's one
// open of its card, which every transfer of the run shares, the identity
// the drive check found, the lock, the claims and what the run wrote. The
// session hands it to the write guard, the claims and the write checks.
#pragma once

#include "platform/storage/card_session.h"
#include "platform/storage/linux/disk_namespace.h"
#include "platform/storage/linux/write_view_cache.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::storage {

class RunSession {
public:
    explicit RunSession(bool writes);
    ~RunSession();
    RunSession(const RunSession&) = delete;
    RunSession& operator=(const RunSession&) = delete;

    // The run's card is disk, or the run has opened no card yet and disk
    // can be one (the system's disks never are).
    bool Serves(const Disk& disk) const;
    // The card's size and logical sector size from the run's one open of
    // it, which the first of these calls makes; 0 bytes and *error when it
    // does not open.
    std::uint64_t Measure(const Disk& disk, std::uint32_t* sectorBytes, std::uint32_t* error);
    // Transfers through the run's one open (CardSession::Read and Write).
    // A write is refused while the run cannot hold the card, and passes the
    // write guard (write_guard.h) first.
    std::uint32_t Read(const Disk& disk, std::uint64_t offset, void* buffer, std::uint32_t length);
    std::uint32_t Write(const Disk& disk, std::uint64_t offset, const void* buffer, std::uint32_t length,
                        std::uint32_t* written);
    // The drive check found disk: the run holds it (see CardSession::Hold).
    void Hold(const Disk* disk);
    // The medium the run's one open reached as it opened (medium_name.h);
    // empty before the open.
    std::string Medium() const;
    // The run's one open claims the whole of disk for the run.
    bool ClaimsWholeDisk(const Disk& disk) const;
    // Nothing of disk showed in use, yet the whole disk could not be
    // claimed: another program holds it (or a part of it this process
    // cannot see), and no write may land outside its partitions.
    bool HeldElsewhere(const Disk& disk) const;
    // What concerns the run's writes to disk now (write_view_cache.h).
    const SystemView& WriteView(const std::string& root, const Disk& disk);
    void NoteWrite(std::uint64_t offset);
    // The run's plan (CardSession::Plan); a write must lie inside one of its
    // ranges, and none may go before a plan is handed over.
    void SetPlan(std::vector<WriteRange> writes);
    bool Planned(std::uint64_t offset, std::uint64_t length) const;
    // Claims the run made through the disk service, kept for its length so
    // that polkit asks once: a duplicate of the one on devicePath, or -1.
    int KeptClaim(const std::string& devicePath);
    void KeepClaim(const std::string& devicePath, int fd);
    // Ends the run: re-reads the partition table after a run that wrote
    // over it, then closes the card, its lock and its claims; a later
    // transfer opens the card afresh. EBUSY when the card's partitions were
    // busy, else 0.
    int End();
    // Makes what the run wrote durable on the card; 0 or an error code.
    std::uint32_t Flush();

private:
    void OpenCard(const Disk& disk);
    // The run's open of disk, made now if it is the first; the error that
    // keeps the card from the transfer when there is none.
    std::uint32_t Reach(const Disk& disk);
    struct Kept;
    bool m_writes;
    int m_number = -1;                   // the run's card, -1 before its open
    Disk m_disk;
    std::unique_ptr<RawDevice> m_device;  // the run's one open of the card
    std::uint64_t m_sizeBytes = 0;
    DiskIdentity m_identity;             // the card as the drive check found it
    bool m_writable = false;
    bool m_exclusive = false;
    bool m_heldElsewhere = false;
    std::uint32_t m_openError = 0;       // why the card did not open for writing
    std::uint32_t m_refusal = 0;         // what refuses the run's writes; 0 when they may go
    bool m_held = false;
    bool m_wroteTableArea = false;
    WriteViewCache m_writeView;
    std::vector<WriteRange> m_plan;
    std::vector<Kept> m_claims;
};

} // namespace platform::storage
