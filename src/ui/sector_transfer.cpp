// The dialog's transfers of whole sectors to and from the card's physical
// disk (disk_sectors.h), through the run's card session, which refuses a
// write anywhere but inside the run's plan. Without a session nothing is
// transferred.
#include "device/disk_sectors.h"
#include "ui/VEXODlg.h"

int CVEXODlg::ReadSectors(DWORD sector, DWORD count, BYTE* buffer) {
    return m_pCardSession != nullptr && device::ReadDiskSectors(*m_pCardSession, m_nDiskNumber, sector, count, buffer);
}

bool CVEXODlg::MayWriteArea(std::uint32_t first, std::uint64_t sectors) {
    return m_pCardSession != nullptr && device::AreaMayBeWritten(*m_pCardSession, m_nDiskNumber, first, sectors);
}

int CVEXODlg::WriteSectors(DWORD sector, DWORD count, const BYTE* buffer) {
    if (m_pCardSession == nullptr)
        return 0;
    const device::SectorWrite write = device::WriteDiskSectors(*m_pCardSession, m_nDiskNumber, sector, count, buffer);
    if (!write.done)
        return 0;
    if (write.sectorsWritten == count)
        return 1;
    MessageBox(device::ShortWriteMessage(write.sectorsWritten).c_str(), u"ERROR", MB_OK);
    return 0;
}
