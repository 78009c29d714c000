// How the dialog gives a fusing run its card: each area written with
// WriteSectors and read back with ReadSectors from the same first sector.
// The run's card session holds the plan that keeps every write inside.
#include "ui/VEXODlg.h"

int CVEXODlg::WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) {
    return WriteSectors(write.first, write.sectors, buffer);
}

int CVEXODlg::ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) {
    return ReadSectors(write.first, count, buffer);
}

void CVEXODlg::HoldPlan(const engine::RunPlan* /*plan*/) {}
