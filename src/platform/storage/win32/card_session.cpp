// A run on Windows: the card's disk is opened once for the run and checked
// against the drive check (run_disk.h); before the run's first write, every
// volume of the card that its writes reach is locked and dismounted, and a
// volume that refuses refuses the run with nothing written; the locks stay
// until the run ends, and a new partition table is announced before they
// are let go. A raw disk opens with the rights of an administrator or not
// at all, and the system dismounts what it locks, so nothing is unmounted
// beforehand and nobody is asked. An image file standing for a card has no
// volumes to lock.
#include "platform/storage/card_session.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/win32/checked_card.h"
#include "platform/storage/storage.h"
#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/run_disk.h"
#include "platform/storage/win32/volume_locks.h"
#include "platform/storage/write_targets.h"
#include "platform/text/wide_format.h"

#include <winioctl.h>

namespace platform::storage {
namespace {

constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;

// A handle on disk `diskNumber` for one transfer (during a run, a duplicate
// of the run's own, run_disk.h), closed when it goes.
class DiskHandle {
public:
    DiskHandle(int diskNumber, DWORD access, DWORD flags)
        : m_handle(CreateFileW(DiskPath(static_cast<DWORD>(diskNumber)).c_str(), access, kShareReadWrite, nullptr,
                               OPEN_EXISTING, flags, nullptr)) {}
    DiskHandle(const DiskHandle&) = delete;
    DiskHandle& operator=(const DiskHandle&) = delete;
    ~DiskHandle() {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    HANDLE Get() const { return m_handle; }
    // Positions the handle at offset; false with the system's error set.
    bool Seek(std::uint64_t offset) const {
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(offset);
        return SetFilePointerEx(m_handle, at, nullptr, FILE_BEGIN) != FALSE;
    }

private:
    HANDLE m_handle;
};

} // namespace

struct CardSession::State {
    bool prepared = false;  // the card's volumes are locked for the run
    bool held = false;
};

CardSession::CardSession(bool /*writes*/) : m_state(std::make_unique<State>()) {}

CardSession::~CardSession() { Release(); }

std::vector<std::u16string> CardSession::DesktopMountsIn(int /*diskNumber*/,
                                                         const std::vector<WriteRange>& /*writes*/) const {
    return {};
}

std::u16string CardSession::PrepareWrites(int diskNumber, const std::vector<WriteRange>& writes) {
    const auto disk = static_cast<DWORD>(diskNumber);
    if (ImageDrives::Instance().ByDisk(disk) != nullptr)
        return {};
    m_state->prepared = true;
    std::u16string reason = text::FromUtf8(VolumeLocks::Instance().LockForRun(disk, writes));
    // The operator's message begins with a capital, as the tool's others do.
    if (!reason.empty() && reason.front() >= u'a' && reason.front() <= u'z')
        reason.front() = static_cast<char16_t>(reason.front() - u'a' + u'A');
    return reason;
}

// The drive check's open: the disk's size and sector size, and the card's
// identity taken for the run's writes (checked_card.h).
CardSession::Size CardSession::Measure(int diskNumber) {
    Size size;
    const DiskHandle disk(diskNumber, GENERIC_READ, 0);
    if (disk.Get() == INVALID_HANDLE_VALUE) {
        size.error = GetLastError();
        return size;
    }
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    if (!DeviceIoControl(disk.Get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry, sizeof geometry,
                         &returned, nullptr)) {
        size.error = GetLastError();
        return size;
    }
    size.bytes = static_cast<std::uint64_t>(geometry.DiskSize.QuadPart);
    size.sectorBytes = geometry.Geometry.BytesPerSector;
    NoteCheckedCard(diskNumber, size.bytes);
    return size;
}

// What a run's writes would meet, asked when its plan is made, before any
// volume is locked: the disk that holds Windows, or any disk while the
// system cannot say which one does, and a card whose lock switch is on
// refuse every write. Whether another program keeps a volume of the card
// busy shows only when the run locks it (PrepareWrites), which happens
// before its first write. An image file standing for a card takes every
// write within it.
bool CardSession::MayWrite(int diskNumber, std::uint64_t /*offset*/, std::uint64_t /*length*/) {
    const auto disk = static_cast<DWORD>(diskNumber);
    if (ImageDrives::Instance().ByDisk(disk) != nullptr)
        return true;
    if (const std::string refused = SystemDiskRefusal(disk); !refused.empty()) {
        ReportAccess(AccessNote::reason, refused);
        return false;
    }
    if (CardIsReadOnly(diskNumber)) {
        ReportAccess(AccessNote::reason, "the card is write-protected (its lock switch is on): nothing is written");
        return false;
    }
    return true;
}

std::uint32_t CardSession::Read(int diskNumber, std::uint64_t offset, void* buffer, std::uint32_t length) {
    const DiskHandle disk(diskNumber, GENERIC_READ, FILE_FLAG_NO_BUFFERING);
    DWORD read = 0;
    if (disk.Get() == INVALID_HANDLE_VALUE || !disk.Seek(offset) || !ReadFile(disk.Get(), buffer, length, &read, nullptr))
        return GetLastError();
    return read == length ? 0 : ERROR_SECTOR_NOT_FOUND;
}

std::uint32_t CardSession::Write(int diskNumber, std::uint64_t offset, const void* buffer, std::uint32_t length,
                                 std::uint32_t* written) {
    *written = 0;
    const DiskHandle disk(diskNumber, GENERIC_WRITE, 0);
    DWORD done = 0;
    if (disk.Get() == INVALID_HANDLE_VALUE || !disk.Seek(offset) || !WriteFile(disk.Get(), buffer, length, &done, nullptr))
        return GetLastError();
    *written = done;
    return 0;
}

void CardSession::Plan(std::vector<WriteRange> writes) { RunDisk::Instance().SetPlan(std::move(writes)); }

void CardSession::Hold(int diskNumber) {
    RunDisk::Instance().Begin(static_cast<DWORD>(diskNumber));
    m_state->held = true;
}

// Every write to a disk is flushed as it is made (storage_calls.cpp).
std::uint32_t CardSession::Flush() { return 0; }

std::u16string CardSession::Release() {
    RunDisk::Instance().SetPlan({});
    // The run's end releases the locks with the disk; locks taken for a run
    // that never held its card go here.
    if (m_state->held)
        RunDisk::Instance().End();
    else if (m_state->prepared)
        VolumeLocks::Instance().EndRun();
    m_state->held = false;
    m_state->prepared = false;
    return {};
}

} // namespace platform::storage
