#include "platform/storage/checked_card.h"

namespace platform::storage {

// The session's one open of the card holds its identity (card_session.h).
void NoteCheckedCard(int /*diskNumber*/, std::uint64_t /*sizeBytes*/) {}

} // namespace platform::storage
