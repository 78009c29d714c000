// A run on Windows: the session opens the card's disk once and checks it
// against what the drive check measured (run_disk.h); before the run's
// first write, every volume of the card that its writes reach is locked and
// dismounted, and a volume that refuses refuses the run with nothing
// written; the locks stay until the run ends, and a new partition table is
// announced before they are let go. A raw disk opens with the rights of an
// administrator or not at all, and the system dismounts what it locks, so
// nothing is unmounted beforehand and nobody is asked. An image file
// standing for a card has no volumes to lock. The session is the only
// writer of a card: the storage calls open no disk for writing.
#include "platform/storage/card_session.h"

#include "platform/storage/access_notes.h"
#include "platform/storage/storage.h"
#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/run_disk.h"
#include "platform/storage/win32/system_calls.h"
#include "platform/storage/win32/volume_locks.h"
#include "platform/storage/write_targets.h"
#include "platform/text/wide_format.h"

#include <winioctl.h>

#include <algorithm>
#include <optional>

namespace platform::storage {
namespace {

// The system's own transfer calls (no overlapped record).
constexpr OVERLAPPED* kNoOverlap = nullptr;

// The drive check's open of disk `diskNumber`, for reading, through the
// storage calls, which answer an image drive's disk from its file; closed
// when it goes.
class MeasuredDisk {
public:
    explicit MeasuredDisk(int diskNumber)
        : m_handle(CreateFileW(DiskPath(static_cast<DWORD>(diskNumber)).c_str(), GENERIC_READ,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)) {}
    MeasuredDisk(const MeasuredDisk&) = delete;
    MeasuredDisk& operator=(const MeasuredDisk&) = delete;
    ~MeasuredDisk() {
        if (m_handle != INVALID_HANDLE_VALUE)
            CloseHandle(m_handle);
    }
    HANDLE Get() const { return m_handle; }

private:
    HANDLE m_handle;
};

// Positions the handle at offset; false with the system's error set.
bool SeekTo(HANDLE handle, std::uint64_t offset) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) != FALSE;
}

} // namespace

struct CardSession::State {
    RunDisk disk;       // the card's one handle, and the identity the drive check found
    VolumeLocks locks;  // the card's volumes the run's writes reach, locked until it ends
    std::vector<WriteRange> plan;
    std::optional<DWORD> held;  // the disk of the run: the only one written

    // The run's end: the new partition table is announced while the volumes
    // are still locked, so that the system mounts nothing on the old one;
    // then the locks go, then the disk closes.
    void EndRun() {
        disk.AnnounceLayout();
        locks.EndRun();
        disk.Close();
        held.reset();
    }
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
    std::u16string reason = text::FromUtf8(m_state->locks.LockForRun(disk, writes));
    // The operator's message begins with a capital, as the tool's others do.
    if (!reason.empty() && reason.front() >= u'a' && reason.front() <= u'z')
        reason.front() = static_cast<char16_t>(reason.front() - u'a' + u'A');
    return reason;
}

// The drive check's open: the disk's size and sector size, and the card's
// identity, which the session's own open must find again before anything
// is transferred.
CardSession::Size CardSession::Measure(int diskNumber) {
    Size size;
    const MeasuredDisk disk(diskNumber);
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
    const bool image = ImageDrives::Instance().ByDisk(static_cast<DWORD>(diskNumber)) != nullptr;
    m_state->disk.Checked(image ? std::nullopt : IdentityOf(disk.Get(), size.bytes));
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
    RunDisk& disk = m_state->disk;
    const HANDLE handle = disk.Open(static_cast<DWORD>(diskNumber), GENERIC_READ);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    // Every byte asked for, or none: a caller must not compare bytes that
    // never came from the card.
    if (offset >= disk.SizeBytes() || length > disk.SizeBytes() - offset)
        return ERROR_SECTOR_NOT_FOUND;
    DWORD read = 0;
    if (!SeekTo(handle, offset) || !::ReadFile(handle, buffer, length, &read, kNoOverlap))
        return GetLastError();
    return read == length ? 0 : ERROR_SECTOR_NOT_FOUND;
}

std::uint32_t CardSession::Write(int diskNumber, std::uint64_t offset, const void* buffer, std::uint32_t length,
                                 std::uint32_t* written) {
    *written = 0;
    State& state = *m_state;
    const auto number = static_cast<DWORD>(diskNumber);
    // Only the card the run holds, only inside the plan, whichever part of
    // the program asks: nothing else is opened, let alone written.
    if (state.held != number || !InsideOneOf(state.plan, offset, length))
        return ERROR_ACCESS_DENIED;
    const HANDLE handle = state.disk.Open(number, GENERIC_WRITE);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError();
    // A write that runs past the card's end stops there, as a disk's does:
    // the caller sees the short count.
    const ULONGLONG size = state.disk.SizeBytes();
    if (offset >= size)
        return ERROR_SECTOR_NOT_FOUND;
    length = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, size - offset));
    const bool image = state.disk.IsImage();
    if (!image) {
        if (const DWORD refused = state.locks.BeforeWrite(number, offset, length); refused != 0) {
            state.locks.AfterWrite();
            return refused;
        }
        state.disk.NoteWrite(offset);
    }
    // The write is done once the card gives back what it took: a failed
    // flush is a failed write.
    DWORD done = 0;
    const bool wrote = SeekTo(handle, offset) && ::WriteFile(handle, buffer, length, &done, kNoOverlap) &&
                       Windows().Flush(handle);
    const DWORD error = wrote ? 0 : GetLastError();
    if (!image)
        state.locks.AfterWrite();
    if (wrote)
        *written = done;
    return error;
}

void CardSession::Plan(std::vector<WriteRange> writes) { m_state->plan = std::move(writes); }

void CardSession::Hold(int diskNumber) {
    const auto disk = static_cast<DWORD>(diskNumber);
    // A session holds one card: a run on another one ends first.
    if (m_state->held && *m_state->held != disk)
        m_state->EndRun();
    m_state->held = disk;
    // What the run's preparation locked on this disk stays locked with it.
    m_state->locks.BeginRun(disk);
}

// Every write is flushed as it is made (Write).
std::uint32_t CardSession::Flush() { return 0; }

std::string CardSession::Medium() const { return {}; }

std::u16string CardSession::Release() {
    m_state->plan.clear();
    m_state->EndRun();
    return {};
}

} // namespace platform::storage
