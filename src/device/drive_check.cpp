// The drive check: the drive list's selection becomes a drive letter, the
// letter the number of the physical disk that holds its volume, and that
// disk its size in 512-byte sectors. Anything larger than 4 GiB is taken not
// to be a T-Flash card and refused.
#include "platform/text/wide_format.h"
#include "ui/VEXODlg.h"
#include "ui/administrator_restart.h"

#include <climits>
#include <string>

namespace {

constexpr int kFirstListLetter = 3;          // list item 0 is drive D (letter index 3, A = 0)
constexpr DWORD kShareReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
// "\\?\e:" is six characters; the buffer holds them and the terminator.
constexpr std::size_t kVolumePathSize = 7;
// "\\.\PhysicalDrive" and every digit of any disk number, with the terminator.
constexpr std::size_t kDiskPathSize = 32;

const char16_t kCaption[] = u"ERROR";

// "%d sectors" for the card sizes the tool knows. A disk of 2^31 sectors or
// more is shown with its true, unsigned count, so that the operator sees why
// it was refused instead of a negative or wrapped number.
CString SectorCountText(ULONGLONG sectors) {
    CString text;
    if (sectors <= static_cast<ULONGLONG>(INT_MAX))
        text.Format(u"%d sectors", static_cast<int>(sectors));
    else
        text.Format(u"%s sectors", platform::text::FromUtf8(std::to_string(sectors)).c_str());
    return text;
}

} // namespace

int CVEXODlg::CheckDrive() {
    m_accessReasons.clear();
    if (m_cbDrive.GetCurSel() == CB_ERR) {
        MessageBox(u"Choose SDMMC card drive", kCaption, MB_OK);
        return 0;
    }
    UpdateDriveIndex();
    m_nDiskNumber = GetDiskNumber(static_cast<char>('a' + m_nDriveIndex));
    if (m_nDiskNumber == -1)
        return RefuseUnknownCard(u"Can't read physical drive name");
    if (!GetDiskSectors())
        return RefuseUnknownCard(u"Can not get whole sector size");
    if (m_nTotalSectors > engine::kMaxCardSectors) {
        MessageBox(u"This drive may not be a T-flash Storage", kCaption, MB_OK);
        return 0;
    }
    return 1;
}

// The letter picked has no card the check could size: the size of the card
// checked before is no longer shown or used, and the reason the system gave
// for the refusal (no right to the card, no disk service, the card in use)
// follows the check's own message in a box of its own.
int CVEXODlg::RefuseUnknownCard(const char16_t* message) {
    m_nTotalSectors = 0;
    m_strDriveSize.Empty();
    if (CWnd* sizeBox = GetDlgItem(IDC_DRIVE_SIZE))
        sizeBox->SetWindowText(m_strDriveSize);
    MessageBox(message, kCaption, MB_OK);
    std::u16string reasons;
    for (const std::u16string& reason : m_accessReasons)
        reasons += (reasons.empty() ? u"" : u"\n") + reason;
    m_accessReasons.clear();
    if (!reasons.empty())
        MessageBox(reasons.c_str(), u"NOTICE", MB_OK);
    ui::OfferAdministratorRestart(*this);
    return 0;
}

int CVEXODlg::UpdateDriveIndex() {
    m_nDriveIndex = m_cbDrive.GetCurSel() + kFirstListLetter;
    return 1;
}

int CVEXODlg::GetDiskNumber(char letter) {
    char16_t path[kVolumePathSize];
    platform::text::FormatBounded(path, kVolumePathSize, u"\\\\?\\%c:", letter);
    HANDLE volume = CreateFileW(path, GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    if (volume == INVALID_HANDLE_VALUE)
        return -1;
    VOLUME_DISK_EXTENTS extents{};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(volume, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, &extents,
                                    sizeof extents, &returned, nullptr);
    CloseHandle(volume);
    if (!ok || extents.NumberOfDiskExtents < 1)
        return -1;
    return static_cast<int>(extents.Extents[0].DiskNumber);
}

int CVEXODlg::GetDiskSectors() {
    char16_t path[kDiskPathSize];
    platform::text::FormatBounded(path, kDiskPathSize, u"\\\\.\\PhysicalDrive%d", m_nDiskNumber);
    HANDLE disk = CreateFileW(path, GENERIC_READ, kShareReadWrite, nullptr, OPEN_EXISTING, 0, nullptr);
    if (disk == INVALID_HANDLE_VALUE)
        return 0;
    DISK_GEOMETRY_EX geometry{};
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(disk, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                                    sizeof geometry, &returned, nullptr);
    CloseHandle(disk);
    // A size of 0 (an empty card reader) is no card: the query failed. A
    // disk of other than 512-byte sectors (4096 on a 4Kn device) takes none
    // of the tool's 512-byte transfers: it is refused here, not mid-run.
    const ULONGLONG sectors = static_cast<ULONGLONG>(geometry.DiskSize.QuadPart) >> 9;
    if (!ok || sectors == 0 || geometry.Geometry.BytesPerSector != engine::kSectorSize)
        return 0;
    m_strDriveSize = SectorCountText(sectors);
    UpdateData(FALSE);
    // A disk of 2^32 sectors or more does not fit the 32-bit count: it is
    // held at the largest count, which the size check refuses.
    m_nTotalSectors = sectors > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(sectors);
    return 1;
}

void CVEXODlg::OnCbnSelchangeDrive() { CheckDrive(); }
