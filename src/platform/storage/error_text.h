// The line a failed transfer prints to the diagnostic output: the system's
// own reason for error, a code as GetLastError reports it. Windows names
// its error number, as it always has ("Error = 5,"); Linux names the
// reason its own way (the errno's text and name), which says more to its
// users than a number from another system.
#pragma once

#include <cstdint>
#include <string>

namespace platform::storage {

std::u16string TransferErrorText(std::uint32_t error);

} // namespace platform::storage
