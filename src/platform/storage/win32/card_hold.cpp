#include "platform/storage/card_hold.h"

#include "platform/storage/win32/volume_locks.h"

namespace platform::storage {

CardHold::CardHold(int diskNumber) { VolumeLocks::Instance().BeginRun(static_cast<DWORD>(diskNumber)); }

CardHold::~CardHold() { Release(); }

std::u16string CardHold::Release() {
    if (m_held)
        VolumeLocks::Instance().EndRun();
    m_held = false;
    return {};
}

} // namespace platform::storage
