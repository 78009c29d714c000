/*
 * Adds up the bytes a map's ranges cover and gives each map kind its name, taken by the kind's
 * position in the enumeration.
 */
#include "engine/image_map.h"

namespace engine {

std::uint64_t ImageMap::Bytes() const {
    std::uint64_t bytes = 0;
    for (const ImageRange& range : ranges)
        bytes += range.length;
    return bytes;
}

const char* MapKindName(MapKind kind) {
    static constexpr const char* kNames[] = {"bmap", "android-sparse", "ext"};
    return kNames[static_cast<int>(kind)];
}

} // namespace engine
