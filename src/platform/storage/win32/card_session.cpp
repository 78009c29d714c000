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

#include "platform/storage/win32/image_drives.h"
#include "platform/storage/win32/run_disk.h"
#include "platform/storage/win32/volume_locks.h"
#include "platform/text/wide_format.h"

namespace platform::storage {

struct CardOpener {};

struct CardSession::State {
    bool prepared = false;  // the card's volumes are locked for the run
    bool held = false;
};

CardSession::CardSession(bool /*writes*/) : m_state(std::make_unique<State>()) {}

CardSession::CardSession(bool writes, std::shared_ptr<const CardOpener> /*opener*/) : CardSession(writes) {}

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
