// How the dialog gives a fusing run its card: each area written with
// WriteSectors and read back with ReadSectors from the same first sector,
// and the run's plan held for WriteSectors to keep every write inside.
#include "ui/VEXODlg.h"

int CVEXODlg::WriteArea(const engine::AreaWrite& write, const std::uint8_t* buffer) {
    return WriteSectors(write.first, write.sectors, buffer);
}

int CVEXODlg::ReadArea(const engine::AreaWrite& write, std::uint32_t count, std::uint8_t* buffer) {
    return ReadSectors(write.first, count, buffer);
}

void CVEXODlg::HoldPlan(const engine::RunPlan* plan) { m_runPlan = plan; }
