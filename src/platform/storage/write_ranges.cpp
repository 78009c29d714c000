#include "platform/storage/card_session.h"

#include <algorithm>

namespace platform::storage {

bool InsideOneOf(const std::vector<WriteRange>& ranges, std::uint64_t offset, std::uint64_t length) {
    // Written without offset + length, which could wrap.
    return std::any_of(ranges.begin(), ranges.end(), [&](const WriteRange& range) {
        return offset >= range.offset && length <= range.length && offset - range.offset <= range.length - length;
    });
}

} // namespace platform::storage
