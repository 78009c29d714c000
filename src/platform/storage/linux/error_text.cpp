/*
 * Builds the "Error = ...," text for a failed transfer: the strerror text and errno name when the
 * code maps back to an errno, a sentence for ERROR_SECTOR_NOT_FOUND, else the raw number.
 */
#include "platform/storage/error_text.h"

#include "platform/storage/linux/error_map.h"
#include "platform/storage/storage.h"
#include "platform/text/wide_format.h"

#include <cstring>

namespace platform::storage {

std::u16string TransferErrorText(std::uint32_t error) {
    std::string reason;
    if (const int err = ErrnoOfError(error); err != 0)
        reason = std::string(::strerror(err)) + " (" + ::strerrorname_np(err) + ")";
    else if (error == ERROR_SECTOR_NOT_FOUND)
        reason = "the sectors lie past the card's end";
    else
        reason = "system error " + std::to_string(error);
    return u"Error = " + platform::text::FromUtf8(reason) + u",";
}

} // namespace platform::storage
