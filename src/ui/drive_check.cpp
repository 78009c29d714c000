// The dialog's drive check (card_drive.h): the drive list's selection
// becomes a drive letter, its disk and size; the size box shows the size,
// and a refusal its message in a box.
#include "device/card_drive.h"
#include "platform/storage/letter_disk.h"
#include "ui/VEXODlg.h"
#include "ui/administrator_restart.h"

namespace {

constexpr int kFirstListLetter = 3;          // list item 0 is drive D (letter index 3, A = 0)

const char16_t kCaption[] = u"ERROR";

} // namespace

int CVEXODlg::CheckDrive() {
    m_accessReasons.clear();
    if (m_cbDrive.GetCurSel() == CB_ERR) {
        platform::storage::CardSession none(false);
        MessageBox(device::CheckCardDrive(none, std::nullopt).refusal, kCaption, MB_OK);
        return 0;
    }
    UpdateDriveIndex();
    // Outside a run the check opens the card only to read its size.
    platform::storage::CardSession look(false);
    platform::storage::CardSession& card = m_pCardSession != nullptr ? *m_pCardSession : look;
    const device::CheckedDrive checked = device::CheckCardDrive(card, static_cast<char>('A' + m_nDriveIndex));
    m_nDiskNumber = checked.diskNumber;
    if (checked.unknownCard)
        return RefuseUnknownCard(checked.refusal);
    m_strDriveSize = CString(device::SectorCountText(checked.sectors));
    UpdateData(FALSE);
    m_nTotalSectors = checked.totalSectors;
    if (checked.refusal != nullptr) {
        MessageBox(checked.refusal, kCaption, MB_OK);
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

int CVEXODlg::GetDiskNumber(char letter) { return platform::storage::DiskOfLetter(letter); }

int CVEXODlg::GetDiskSectors() {
    platform::storage::CardSession look(false);
    const ULONGLONG sectors =
        device::DiskSectorsOf(m_pCardSession != nullptr ? *m_pCardSession : look, m_nDiskNumber);
    if (sectors == 0)
        return 0;
    m_strDriveSize = CString(device::SectorCountText(sectors));
    UpdateData(FALSE);
    m_nTotalSectors = device::RunSectorCount(sectors);
    return 1;
}

void CVEXODlg::OnCbnSelchangeDrive() { CheckDrive(); }
