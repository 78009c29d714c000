// On Windows the run locks and dismounts the card's volumes that its writes
// reach (card_session.cpp), and a volume that refuses refuses the run's writes
// then, and a locked card refuses its first write; nothing the plan could
// ask beforehand tells more.
#include "platform/storage/write_targets.h"

namespace platform::storage {

bool AreaCanBeWritten(int /*diskNumber*/, std::uint64_t /*offset*/, std::uint64_t /*length*/) { return true; }

// A locked card answers its first write with ERROR_WRITE_PROTECT.
bool CardIsReadOnly(int /*diskNumber*/) { return false; }

} // namespace platform::storage
