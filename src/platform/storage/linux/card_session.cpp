// The card is opened once per run: the session below is the one place that
// opens a run's card, and every transfer of the run shares that open.
#include "platform/storage/card_session.h"

#include "platform/storage/linux/disk_rules.h"
#include "platform/storage/linux/medium_name.h"
#include "platform/storage/linux/run_session.h"
#include "platform/storage/linux/system_view.h"
#include "platform/storage/linux/write_guard.h"
#include "platform/storage/linux/write_preparation.h"
#include "platform/storage/linux/write_targets.h"
#include "platform/storage/storage.h"
#include "platform/text/wide_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace platform::storage {
namespace {

// A write below this offset may have changed the card's partition table.
constexpr std::uint64_t kPartitionTableArea = 1u << 20;

// The same disk as far as opening it goes: the run's open serves only the
// disk it was made on, not another that has come to have its number.
bool SameDisk(const Disk& a, const Disk& b) {
    return a.number == b.number && a.devicePath == b.devicePath && a.isImageFile == b.isImageFile &&
           a.major == b.major && a.minor == b.minor;
}

bool StillNames(const std::string& devicePath, dev_t device) {
    struct stat st {};
    return ::stat(devicePath.c_str(), &st) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == device;
}

// The card a session may unmount on and prepare: a disk of the catalog
// that can be a card and holds nothing of the system.
const Disk* CardToPrepare(int diskNumber) {
    const Disk* disk = DiskNamespace::Current().FindDisk(diskNumber);
    return disk == nullptr || disk->holdsSystem ? nullptr : disk;
}

} // namespace

struct RunSession::Kept {
    std::string devicePath;
    dev_t device = 0;
    int fd = -1;
};

RunSession::RunSession(bool writes) : m_writes(writes) {}

RunSession::~RunSession() {
    for (const Kept& claim : m_claims)
        ::close(claim.fd);
}

bool RunSession::Serves(const Disk& disk) const {
    return m_number < 0 ? !disk.holdsSystem : SameDisk(m_disk, disk);
}

// The one open: for a run that writes, reading and writing, and, when
// nothing of the card is in use, with the whole disk claimed (O_EXCL); what
// the card refuses (a write-protected card) is asked for with less.
void RunSession::OpenCard(const Disk& disk) {
    m_number = disk.number;
    m_disk = disk;
    std::vector<OpenMode> attempts;
    const bool writes = m_writes && !disk.holdsSystem;
    if (writes && InUseRanges(disk, WriteView(DiskNamespace::Current().Root(), disk)).empty())
        attempts.push_back({true, true, true});
    if (writes)
        attempts.push_back({true, true, false});
    attempts.push_back({false, true, false});
    std::uint32_t error = 0;
    for (const OpenMode& mode : attempts) {
        std::unique_ptr<RawDevice> device = OpenDiskDevice(disk, mode, &error);
        if (device) {
            m_writable = mode.write;
            m_exclusive = mode.exclusive;
            m_sizeBytes = device->SizeBytes();
            m_identity = device->Identity();
            m_device = std::move(device);
            return;
        }
        if (mode.exclusive && error == ERROR_SHARING_VIOLATION)
            m_heldElsewhere = true;
        if (mode.write)
            m_openError = error;
        // A refusal by the system's policy would only ask the operator again.
        if (error == ERROR_ACCESS_DENIED)
            break;
    }
    m_openError = m_openError != 0 ? m_openError : error;
}

std::uint32_t RunSession::Reach(const Disk& disk) {
    if (m_number < 0)
        OpenCard(disk);
    if (!SameDisk(m_disk, disk))
        return ERROR_NOT_READY;  // the session holds another card
    if (!m_device)
        return m_openError != 0 ? m_openError : ERROR_ACCESS_DENIED;
    return 0;
}

std::uint64_t RunSession::Measure(const Disk& disk, std::uint32_t* sectorBytes, std::uint32_t* error) {
    *sectorBytes = 0;
    if ((*error = Reach(disk)) != 0)
        return 0;
    *sectorBytes = m_device->LogicalSectorBytes();
    return m_sizeBytes;
}

std::uint32_t RunSession::Read(const Disk& disk, std::uint64_t offset, void* buffer, std::uint32_t length) {
    if (const std::uint32_t error = Reach(disk); error != 0)
        return error;
    // Every byte asked for, or none: a caller must not compare bytes that
    // never came from the card.
    if (offset >= m_sizeBytes || length > m_sizeBytes - offset)
        return ERROR_SECTOR_NOT_FOUND;
    std::uint32_t done = 0;
    const std::uint32_t error = m_device->ReadAt(offset, buffer, length, &done);
    return error != 0 ? error : done < length ? ERROR_SECTOR_NOT_FOUND : 0;
}

std::uint32_t RunSession::Write(const Disk& disk, std::uint64_t offset, const void* buffer, std::uint32_t length,
                                std::uint32_t* written) {
    *written = 0;
    // Outside the plan, or off the run's card, nothing is opened, let alone
    // written.
    if (NeverWritten(disk) || !Serves(disk) || !Planned(offset, length))
        return ERROR_ACCESS_DENIED;
    if (const std::uint32_t error = Reach(disk); error != 0)
        return error;
    if (m_refusal != 0)
        return m_refusal;
    if (!m_writable)
        return m_openError != 0 ? m_openError : ERROR_ACCESS_DENIED;
    // A write that runs past the card's end stops there, as a block device's
    // does: the caller sees the short count.
    if (offset >= m_sizeBytes)
        return ERROR_SECTOR_NOT_FOUND;
    length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, m_sizeBytes - offset));
    WriteGuard guard;
    if (const std::uint32_t refused = guard.Admit(*this, disk, offset, length); refused != 0)
        return refused;
    std::uint32_t done = 0;
    std::uint32_t error = m_device->WriteAt(offset, buffer, length, &done);
    // A card written through the system's cache is flushed at once, so that
    // the read-back reads the card itself. A card written through (direct
    // I/O) already gives back what it took; the session makes it durable
    // once, before the run says it is done (Flush), not once for every chunk.
    if (error == 0 && !m_device->WritesThrough())
        error = m_device->Flush();
    *written = error == 0 ? done : 0;
    return error;
}

void RunSession::Hold(const Disk* disk) {
    m_held = true;
    if (disk == nullptr) {
        m_refusal = ERROR_FILE_NOT_FOUND;
        return;
    }
    if (disk->holdsSystem) {
        m_refusal = ERROR_ACCESS_DENIED;  // never written; nothing of the system is locked
        return;
    }
    if (m_number < 0)
        OpenCard(*disk);
    if (!SameDisk(m_disk, *disk)) {
        m_refusal = ERROR_NOT_READY;  // the check found another disk than the run opened
        return;
    }
    if (!m_device) {
        m_refusal = m_openError != 0 ? m_openError : ERROR_ACCESS_DENIED;
        return;
    }
    // Another card (or file) that has come to carry the checked one's name.
    if (m_device->Identity() != m_identity) {
        m_refusal = ERROR_NOT_READY;
        return;
    }
    m_refusal = m_device->LockExclusive();
}

std::string RunSession::Medium() const { return m_device ? MediumName(m_disk, m_identity) : std::string(); }

bool RunSession::ClaimsWholeDisk(const Disk& disk) const {
    return m_device && m_exclusive && SameDisk(m_disk, disk);
}

bool RunSession::HeldElsewhere(const Disk& disk) const { return m_heldElsewhere && SameDisk(m_disk, disk); }

const SystemView& RunSession::WriteView(const std::string& root, const Disk& disk) {
    return m_writeView.Current(root, disk);
}

void RunSession::NoteWrite(std::uint64_t offset) {
    if (offset < kPartitionTableArea)
        m_wroteTableArea = true;
}

void RunSession::SetPlan(std::vector<WriteRange> writes) { m_plan = std::move(writes); }

bool RunSession::Planned(std::uint64_t offset, std::uint64_t length) const {
    return InsideOneOf(m_plan, offset, length);
}

int RunSession::KeptClaim(const std::string& devicePath) {
    for (auto claim = m_claims.begin(); claim != m_claims.end();) {
        if (claim->devicePath != devicePath) {
            ++claim;
        } else if (!StillNames(claim->devicePath, claim->device)) {
            ::close(claim->fd);  // the card went away: its claim with it
            claim = m_claims.erase(claim);
        } else {
            return ::fcntl(claim->fd, F_DUPFD_CLOEXEC, 0);
        }
    }
    return -1;
}

void RunSession::KeepClaim(const std::string& devicePath, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    const int kept = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (kept >= 0)
        m_claims.push_back(Kept{devicePath, st.st_rdev, kept});
}

std::uint32_t RunSession::Flush() { return m_device ? m_device->Flush() : 0; }

int RunSession::End() {
    // A run that stopped midway leaves on the card what it wrote so far.
    Flush();
    int busy = 0;
    if (m_held && m_wroteTableArea && m_device && m_refusal == 0 && m_device->RereadPartitionTable() == EBUSY)
        busy = EBUSY;
    // Closing the card releases the lock and the claim on the whole disk.
    for (const Kept& claim : m_claims)
        ::close(claim.fd);
    m_claims.clear();
    m_device.reset();
    m_number = -1;
    m_disk = Disk{};
    m_identity = DiskIdentity{};
    m_writable = m_exclusive = m_heldElsewhere = m_held = m_wroteTableArea = false;
    m_openError = m_refusal = 0;
    m_plan.clear();
    return busy;
}

struct CardSession::State {
    explicit State(bool writes) : run(writes) {}
    RunSession run;
    bool ended = false;
};

CardSession::CardSession(bool writes) : m_state(std::make_unique<State>(writes)) {}

CardSession::~CardSession() { Release(); }

std::vector<std::u16string> CardSession::DesktopMountsIn(int diskNumber, const std::vector<WriteRange>& writes) const {
    const Disk* disk = CardToPrepare(diskNumber);
    if (disk == nullptr)
        return {};
    const SystemView view = ReadSystemView(DiskNamespace::Current().Root());
    std::vector<std::u16string> mountPoints;
    for (const DesktopMount& mount : DesktopMountsReached(view, *disk, writes))
        for (const std::string& mountPoint : mount.mountPoints)
            mountPoints.push_back(text::FromUtf8(mountPoint));
    return mountPoints;
}

std::u16string CardSession::PrepareWrites(int diskNumber, const std::vector<WriteRange>& writes) {
    // A card gone since its check is refused by its transfers.
    const Disk* disk = CardToPrepare(diskNumber);
    return disk == nullptr ? std::u16string() : text::FromUtf8(PrepareCardForWrites(m_state->run, *disk, writes));
}

CardSession::Size CardSession::Measure(int diskNumber) {
    Size size;
    if (const Disk* disk = DiskNamespace::Current().FindDisk(diskNumber); disk == nullptr)
        size.error = ERROR_FILE_NOT_FOUND;
    else
        size.bytes = m_state->run.Measure(*disk, &size.sectorBytes, &size.error);
    return size;
}

bool CardSession::MayWrite(int diskNumber, std::uint64_t offset, std::uint64_t length) {
    return AreaCanBeWritten(m_state->run, diskNumber, offset, length);
}

std::uint32_t CardSession::Read(int diskNumber, std::uint64_t offset, void* buffer, std::uint32_t length) {
    const Disk* disk = DiskNamespace::Current().FindDisk(diskNumber);
    return disk == nullptr ? ERROR_FILE_NOT_FOUND : m_state->run.Read(*disk, offset, buffer, length);
}

std::uint32_t CardSession::Write(int diskNumber, std::uint64_t offset, const void* buffer, std::uint32_t length,
                                 std::uint32_t* written) {
    *written = 0;
    if (m_state->ended)
        return ERROR_ACCESS_DENIED;
    const Disk* disk = DiskNamespace::Current().FindDisk(diskNumber);
    return disk == nullptr ? ERROR_FILE_NOT_FOUND : m_state->run.Write(*disk, offset, buffer, length, written);
}

void CardSession::Plan(std::vector<WriteRange> writes) {
    if (!m_state->ended)
        m_state->run.SetPlan(std::move(writes));
}

void CardSession::Hold(int diskNumber) {
    if (!m_state->ended)
        m_state->run.Hold(DiskNamespace::Current().FindDisk(diskNumber));
}

std::uint32_t CardSession::Flush() { return m_state->ended ? 0 : m_state->run.Flush(); }

std::string CardSession::Medium() const { return m_state->run.Medium(); }

std::u16string CardSession::Release() {
    if (m_state->ended)
        return {};
    m_state->ended = true;
    // Closing the card lets go of the lock and the claims.
    const int busy = m_state->run.End();
    if (busy == EBUSY)
        return u"The card's partitions are in use: the system reads its new partition table when the card is "
               u"inserted again";
    return {};
}

} // namespace platform::storage
