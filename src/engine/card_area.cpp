#include "engine/card_area.h"

namespace engine {

const char* AreaName(CardArea area) {
    static constexpr const char* kNames[] = {"BL1", "BL2", "kernel", "rootfs"};
    return kNames[static_cast<int>(area)];
}

} // namespace engine
