/*
 * Formats a transfer error code as UTF-16 text: error 5 gives "Error = 5,".
 */
#include "platform/storage/error_text.h"

#include "platform/text/wide_format.h"

namespace platform::storage {

std::u16string TransferErrorText(std::uint32_t error) {
    return u"Error = " + platform::text::FromUtf8(std::to_string(error)) + u",";
}

} // namespace platform::storage
