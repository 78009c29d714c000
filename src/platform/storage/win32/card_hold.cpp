#include "platform/storage/card_hold.h"

#include "platform/storage/win32/run_disk.h"

namespace platform::storage {

CardHold::CardHold(int diskNumber) { RunDisk::Instance().Begin(static_cast<DWORD>(diskNumber)); }

CardHold::~CardHold() { Release(); }

std::u16string CardHold::Release() {
    if (m_held)
        RunDisk::Instance().End();
    m_held = false;
    return {};
}

} // namespace platform::storage
