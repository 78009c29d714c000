/*
 * Gives each card area its name by the enum's order, or a board piece's own name when one is
 * given.
 */
#include "engine/card_area.h"

namespace engine {

const char* AreaName(CardArea area) {
    static constexpr const char* kNames[] = {"BL1", "BL2", "kernel", "rootfs", "piece"};
    return kNames[static_cast<int>(area)];
}

const char* AreaName(CardArea area, const char* piece) { return piece != nullptr ? piece : AreaName(area); }

} // namespace engine
