// On Windows a raw disk opens with the rights of an administrator or not at
// all, and nothing is unmounted for the run: the run needs no preparation.
#include "platform/storage/card_run.h"

namespace platform::storage {

CardRun::CardRun() = default;
CardRun::~CardRun() = default;

void CardRun::PrepareWrites(int /*diskNumber*/, const std::vector<WriteRange>& /*writes*/) {}

} // namespace platform::storage
