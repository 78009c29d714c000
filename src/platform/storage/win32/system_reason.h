// The system's reason for an error, as a line for the operator ends:
// "(Access is denied., Error = 5)".
#pragma once

#include "platform/wintypes.h"

#include <string>

namespace platform::storage {

std::string SystemReason(DWORD error);

} // namespace platform::storage
