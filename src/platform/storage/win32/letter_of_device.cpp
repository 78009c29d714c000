// Windows names a card by its drive letter only: a device path names none.
#include "platform/storage/drives.h"

namespace platform::storage {

std::optional<char> LetterOfDevice(const std::string& /*path*/) { return std::nullopt; }

} // namespace platform::storage
