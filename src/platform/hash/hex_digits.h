// A digest as text: two lower-case hexadecimal digits per byte.
#pragma once

#include <cstddef>
#include <string>

namespace platform::hash {

std::string HexDigits(const unsigned char* bytes, std::size_t count);

} // namespace platform::hash
