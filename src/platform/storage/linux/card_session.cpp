// The card is opened once per run: the session below is the one place that
// opens a run's card, and every transfer of the run shares that open.
#include "platform/storage/card_session.h"

#include "platform/storage/linux/disk_rules.h"
#include "platform/storage/linux/run_session.h"
#include "platform/storage/linux/system_view.h"
#include "platform/storage/linux/write_preparation.h"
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

std::shared_ptr<RunSession>& Active() {
    static std::shared_ptr<RunSession> active;
    return active;
}

// The same disk as far as opening it goes: the run's open serves only the
// disk it was made on, not another that has come to have its number.
bool SameDisk(const Disk& a, const Disk& b) {
    return a.number == b.number && a.devicePath == b.devicePath && a.isImageFile == b.isImageFile &&
           a.major == b.major && a.minor == b.minor;
}

// One transfer's use of the run's open: when the transfer's handle closes,
// the card stays open for the next.
class SharedDevice final : public RawDevice {
public:
    SharedDevice(std::shared_ptr<RawDevice> device, std::uint64_t sizeBytes)
        : m_device(std::move(device)), m_sizeBytes(sizeBytes) {}
    std::uint32_t ReadAt(std::uint64_t offset, void* buffer, std::uint32_t length, std::uint32_t* done) override {
        return m_device->ReadAt(offset, buffer, length, done);
    }
    std::uint32_t WriteAt(std::uint64_t offset, const void* buffer, std::uint32_t length,
                          std::uint32_t* done) override {
        return m_device->WriteAt(offset, buffer, length, done);
    }
    std::uint64_t SizeBytes() const override { return m_sizeBytes; }
    std::uint32_t LogicalSectorBytes() const override { return m_device->LogicalSectorBytes(); }
    // A transfer's handle flushes as it closes, so that a card written
    // through the system's cache is read back from the card itself. A card
    // written through (direct I/O) already gives back what it took; the
    // session makes it durable once, before the run says it is done
    // (CardSession::Flush), rather than once for every chunk.
    std::uint32_t Flush() override { return m_device->WritesThrough() ? 0 : m_device->Flush(); }
    DiskIdentity Identity() const override { return m_device->Identity(); }

private:
    std::shared_ptr<RawDevice> m_device;
    std::uint64_t m_sizeBytes;
};

std::unique_ptr<RawDevice> RealOpen(const Disk& disk, const OpenMode& mode, std::uint32_t* error) {
    return OpenDiskDevice(disk, mode, error);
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

RunSession::RunSession(bool writes, std::shared_ptr<const CardOpener> opener)
    : m_writes(writes), m_opener(std::move(opener)) {}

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
        std::unique_ptr<RawDevice> device =
            m_opener ? m_opener->open(disk, mode, &error) : RealOpen(disk, mode, &error);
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

std::unique_ptr<RawDevice> RunSession::Open(const Disk& disk, bool forWrite, std::uint32_t* error) {
    if (m_number < 0)
        OpenCard(disk);
    if (!m_device) {
        *error = m_openError != 0 ? m_openError : ERROR_ACCESS_DENIED;
        return nullptr;
    }
    if (forWrite && m_refusal != 0) {
        *error = m_refusal;
        return nullptr;
    }
    if (forWrite && !m_writable) {
        *error = m_openError != 0 ? m_openError : ERROR_ACCESS_DENIED;
        return nullptr;
    }
    *error = 0;
    return std::make_unique<SharedDevice>(m_device, m_sizeBytes);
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

RunSession* ActiveRunSession() { return Active().get(); }

// A session begun while another lasts (a test that opens the card its own
// way around a whole START) joins it and ends its run; the outer one stays
// for the next.
struct CardSession::State {
    std::shared_ptr<RunSession> run;
    bool own = false;  // this session began the run, and is the one active
    bool ended = false;
};

CardSession::CardSession(bool writes) : CardSession(writes, nullptr) {}

CardSession::CardSession(bool writes, std::shared_ptr<const CardOpener> opener)
    : m_state(std::make_unique<State>()) {
    if (!Active()) {
        Active() = std::make_shared<RunSession>(writes, std::move(opener));
        m_state->own = true;
    }
    m_state->run = Active();
}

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
    return disk == nullptr ? std::u16string() : text::FromUtf8(PrepareCardForWrites(*disk, writes));
}

void CardSession::Plan(std::vector<WriteRange> writes) {
    if (!m_state->ended)
        m_state->run->SetPlan(std::move(writes));
}

void CardSession::Hold(int diskNumber) {
    if (!m_state->ended)
        m_state->run->Hold(DiskNamespace::Current().FindDisk(diskNumber));
}

std::uint32_t CardSession::Flush() { return m_state->ended ? 0 : m_state->run->Flush(); }

std::u16string CardSession::Release() {
    if (m_state->ended)
        return {};
    m_state->ended = true;
    const int busy = m_state->run->End();
    // The session that opened the card closes it: the lock and the claims go.
    if (m_state->own && Active() == m_state->run)
        Active().reset();
    if (busy == EBUSY)
        return u"The card's partitions are in use: the system reads its new partition table when the card is "
               u"inserted again";
    return {};
}

} // namespace platform::storage
