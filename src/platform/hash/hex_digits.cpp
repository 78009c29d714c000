/*
 * Turns count bytes into text, high four bits first: byte 0x3c gives "3c", and zero bytes give an
 * empty string.
 */
#include "platform/hash/hex_digits.h"

namespace platform::hash {

std::string HexDigits(const unsigned char* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}

} // namespace platform::hash
