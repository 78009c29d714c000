// The dialog's transfers of whole sectors to and from the card's physical
// disk (disk_sectors.h). While a run holds its plan, a write anywhere but
// inside one of the plan's areas is refused here as well as by the card
// session under it.
#include "device/disk_sectors.h"
#include "ui/VEXODlg.h"

int CVEXODlg::ReadSectors(DWORD sector, DWORD count, BYTE* buffer) {
    return device::ReadDiskSectors(m_nDiskNumber, sector, count, buffer);
}

bool CVEXODlg::MayWriteArea(std::uint32_t first, std::uint64_t sectors) {
    return device::AreaMayBeWritten(m_nDiskNumber, first, sectors);
}

int CVEXODlg::WriteSectors(DWORD sector, DWORD count, const BYTE* buffer) {
    if (m_runPlan && !m_runPlan->Covers(sector, count))
        return 0;
    const device::SectorWrite write = device::WriteDiskSectors(m_nDiskNumber, sector, count, buffer);
    if (!write.done)
        return 0;
    if (write.sectorsWritten == count)
        return 1;
    MessageBox(device::ShortWriteMessage(write.sectorsWritten).c_str(), u"ERROR", MB_OK);
    return 0;
}
