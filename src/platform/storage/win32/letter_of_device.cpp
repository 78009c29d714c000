// Windows names a card by its drive letter only: a device path names none,
// and no file stands behind a loop device.
#include "platform/storage/drives.h"

namespace platform::storage {

std::optional<char> LetterOfDevice(const std::string& /*path*/) { return std::nullopt; }

std::vector<std::string> LoopDevicesOverFile(const std::string& /*path*/) { return {}; }

} // namespace platform::storage
