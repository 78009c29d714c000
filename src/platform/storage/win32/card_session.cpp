// A run on Windows: the card's disk is opened once for the run and checked
// against the drive check (run_disk.h); the card's volumes that the run's
// writes reach are locked and dismounted as the writes come and stay so
// from Hold until the run ends, and a new partition table is announced
// before they are let go. A raw disk opens with the rights of an
// administrator or not at all, and the system dismounts what it locks, so
// nothing is unmounted beforehand and nobody is asked.
#include "platform/storage/card_session.h"

#include "platform/storage/win32/run_disk.h"

namespace platform::storage {

struct CardOpener {};

struct CardSession::State {
    bool held = false;
};

CardSession::CardSession(bool /*writes*/) : m_state(std::make_unique<State>()) {}

CardSession::CardSession(bool writes, std::shared_ptr<const CardOpener> /*opener*/) : CardSession(writes) {}

CardSession::~CardSession() { Release(); }

std::vector<std::u16string> CardSession::DesktopMountsIn(int /*diskNumber*/,
                                                         const std::vector<WriteRange>& /*writes*/) const {
    return {};
}

std::u16string CardSession::PrepareWrites(int /*diskNumber*/, const std::vector<WriteRange>& /*writes*/) {
    return {};
}

void CardSession::Hold(int diskNumber) {
    RunDisk::Instance().Begin(static_cast<DWORD>(diskNumber));
    m_state->held = true;
}

std::u16string CardSession::Release() {
    if (m_state->held)
        RunDisk::Instance().End();
    m_state->held = false;
    return {};
}

} // namespace platform::storage
