#include "platform/storage/card_hold.h"

#include "platform/storage/linux/disk_namespace.h"

#include <cerrno>

namespace platform::storage {

// The disk's writes are refused for the run when it cannot be held (see
// DiskNamespace::BeginRun), so the result needs no checking here.
CardHold::CardHold(int diskNumber) { DiskNamespace::Current().BeginRun(diskNumber); }

CardHold::~CardHold() { Release(); }

std::u16string CardHold::Release() {
    if (!m_held)
        return {};
    m_held = false;
    if (DiskNamespace::Current().EndRun() == EBUSY)
        return u"The card's partitions are in use: the system reads its new partition table when the card is "
               u"inserted again";
    return {};
}

} // namespace platform::storage
