// How a fusing run hands each area to the card: written with WriteSectors,
// read back with ReadSectors from the same first sector.
#include "engine/card_area.h"
#include "ui/VEXODlg.h"

namespace engine {

const char* AreaName(CardArea area) {
    static constexpr const char* kNames[] = {"BL1", "BL2", "kernel", "rootfs"};
    return kNames[static_cast<int>(area)];
}

} // namespace engine

int CVEXODlg::WriteArea(const engine::AreaWrite& write, const BYTE* buffer) {
    return WriteSectors(write.first, write.sectors, buffer);
}

int CVEXODlg::ReadArea(const engine::AreaWrite& write, DWORD count, BYTE* buffer) {
    return ReadSectors(write.first, count, buffer);
}
