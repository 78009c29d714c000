// One fusing run's hold on its card, from START until the run ends: the one
// owner of everything the run holds of the card. Begun before the drive
// check, so that the check's open of the card is the run's one open, which
// every transfer of the run then shares.
//
// On Linux the session opens the card once (through the system's disk
// service where the process has no rights to its node), for reading and
// writing when the run writes; when nothing of the card is in use it claims
// the whole disk exclusively (O_EXCL) with that same open, so that no other
// program can hold, probe or mount the card while it is written, and a
// program that already holds it refuses the run before its first write.
// When a partition is in use nobody else can hold the whole disk, and each
// write claims the partitions it lands on instead (write_claims.h). The
// session keeps the card's identity as the drive check found it, the BSD
// lock that keeps the system's prober off the card, the claims made
// through the disk service, and re-reads the partition table at the end of
// a run that wrote over it. On Windows the session likewise keeps the
// card's identity as the drive check found it and opens the card's disk
// once, only while it still has that identity; it locks and dismounts the
// card's volumes that the run's writes reach, until the run ends, and has
// the system read a new partition table before they are let go.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::storage {

// Bytes of a disk that a run writes.
struct WriteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// `length` bytes from `offset` lie wholly inside one of the ranges: the one
// test of a write against the run's plan, on every system.
bool InsideOneOf(const std::vector<WriteRange>& ranges, std::uint64_t offset, std::uint64_t length);

class CardSession {
public:
    // writes: the run writes the card (a plan or a verification only reads).
    explicit CardSession(bool writes);
    ~CardSession();
    CardSession(const CardSession&) = delete;
    CardSession& operator=(const CardSession&) = delete;

    // The card as the session opens it: disk `diskNumber`, opened now when
    // the session has not opened it yet (the drive check's open is the
    // run's one open). bytes is 0 when the card cannot be opened or sized;
    // why then follows as the system's error.
    struct Size {
        std::uint64_t bytes = 0;
        std::uint32_t sectorBytes = 0;
        std::uint32_t error = 0;
    };
    Size Measure(int diskNumber);

    // Whether the run's plan may count on writing `length` bytes from
    // `offset` of the disk: asked while the plan is made, before anything is
    // unmounted or written. A range that lands on something the system uses
    // and the run leaves in place (a partition mounted outside the
    // desktop's places, one held by another mount namespace or a stacked
    // volume, swap, a read-only card, the disk that holds the system) would
    // be refused at its write, so the plan refuses the run instead.
    bool MayWrite(int diskNumber, std::uint64_t offset, std::uint64_t length);

    // One positioned transfer with the card. 0, or the system's error. A
    // read delivers every byte asked for or fails (ERROR_SECTOR_NOT_FOUND
    // past the card's end). A write goes only inside the session's plan,
    // never to a disk that holds the system, and stops at the card's end
    // (*written then counts fewer bytes than asked); it reports once the
    // card gives back what it took.
    [[nodiscard]] std::uint32_t Read(int diskNumber, std::uint64_t offset, void* buffer, std::uint32_t length);
    [[nodiscard]] std::uint32_t Write(int diskNumber, std::uint64_t offset, const void* buffer, std::uint32_t length,
                                      std::uint32_t* written);

    // The mount points of the file systems a desktop mounted on disk
    // `diskNumber` that the writes reach, which PrepareWrites would unmount.
    // Nothing is unmounted.
    std::vector<std::u16string> DesktopMountsIn(int diskNumber, const std::vector<WriteRange>& writes) const;
    // Before the first write to disk `diskNumber`, everything the writes
    // need: on Linux, the file systems DesktopMountsIn names are unmounted
    // and what each write lands on is checked (not in use, not held by
    // another program); on Windows, every volume of the card that the
    // writes reach is locked and dismounted. Returns why the run may not
    // write, naming the device, mount point or volume and the system's or
    // the disk service's reason, or empty when the writes may begin. A run
    // told why writes nothing.
    [[nodiscard]] std::u16string PrepareWrites(int diskNumber, const std::vector<WriteRange>& writes);

    // The run's plan: the only bytes of the card any write of this session
    // may reach, whoever asks for the write. A session that was handed no
    // plan writes nothing; a later plan replaces the earlier one.
    void Plan(std::vector<WriteRange> writes);

    // The card just checked is the one the run writes: takes hold of it for
    // the rest of the run. When it cannot (it is no longer the card the
    // check found, or another program holds it), the run's writes to it are
    // refused.
    void Hold(int diskNumber);

    // The medium the session's open of the card reached, told by that open
    // itself, in CardFacts::medium's words: a station hands each card's run
    // the medium it saw come, and the run fuses only that one. Empty before
    // the card is opened, and where the system names no medium that
    // certainly (Windows).
    std::string Medium() const;

    // Makes everything the run wrote durable on the card: a run is done only
    // once this succeeds. 0, or the system's error code.
    [[nodiscard]] std::uint32_t Flush();

    // Ends the session before the object goes. Returns a notice for the
    // operator, empty when there is nothing to tell: the card's new
    // partition table could not be read while its partitions are in use.
    std::u16string Release();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace platform::storage
