/*
 * Copies the options given on the command line onto the dialog before a run, leaving every option
 * not given as the dialog already holds it. Two tables of member pointers pair each optional list
 * or partition option with the dialog's combo box and the change handler a user's pick would fire,
 * so one loop per table covers them all. Image paths are made absolute. UpdateData(FALSE) comes
 * last, after every member is assigned, so the controls show all the new values at once.
 */
#include "cli/apply_options.h"

#include "cli/image_paths.h"
#include "cli/input_files.h"

#include "ui/VEXODlg.h"

#include <filesystem>

namespace cli {

namespace {

// A list option: the optional index it carries, the combo box to select it in, and the handler
// called after the selection so the dialog reacts as to a user's pick.
struct ListChoice {
    std::optional<int> FuseOptions::*item;
    CComboBox CVEXODlg::*list;
    void (CVEXODlg::*onSelchange)();
};

const ListChoice kListChoices[] = {
    {&FuseOptions::sramIndex, &CVEXODlg::m_cbSramSize, &CVEXODlg::OnCbnSelchangeSramSize},
    {&FuseOptions::efuseIndex, &CVEXODlg::m_cbEfuseSize, &CVEXODlg::OnCbnSelchangeEfuseSize},
};

// A partition option: the size's count goes straight into the dialog's DWORD member, and its unit,
// when given, into the unit list, followed by that list's change handler.
struct PartitionChoice {
    std::optional<PartitionSize> FuseOptions::*size;
    DWORD CVEXODlg::*member;
    CComboBox CVEXODlg::*unitList;
    void (CVEXODlg::*onUnitSelchange)();
};

const PartitionChoice kPartitionChoices[] = {
    {&FuseOptions::bootloaderPart, &CVEXODlg::m_nBootloaderPartSize, &CVEXODlg::m_cbBootloaderUnit,
     &CVEXODlg::OnCbnSelchangeBootloaderUnit},
    {&FuseOptions::kernelPart, &CVEXODlg::m_nKernelPartSize, &CVEXODlg::m_cbKernelUnit,
     &CVEXODlg::OnCbnSelchangeKernelUnit},
    {&FuseOptions::rootfsPart, &CVEXODlg::m_nRootfsPartSize, &CVEXODlg::m_cbRootfsUnit,
     &CVEXODlg::OnCbnSelchangeRootfsUnit},
};

// The dialog's Browse buttons always store a full path; a path given
// relative to the current directory becomes one too, so that a settings file
// saved from it loads the same files from anywhere. Empty stays empty: no image.
CString FullPath(const std::string& path) {
    if (path.empty())
        return CString();
    // std::filesystem::absolute prefixes the current directory, e.g. "img/boot.bin" run from /work
    // becomes /work/img/boot.bin; a path already absolute stays as it is.
    return CString(std::filesystem::absolute(FilePath(path)).u16string());
}

} // namespace

// Looks for the drive-list item whose text is exactly the one letter, e.g. "E".
int FindDriveItem(const CVEXODlg& dialog, char letter) {
    // A one-character string with its terminator, so it compares whole with the item's text.
    const char16_t wanted[] = {static_cast<char16_t>(letter), 0};
    for (int item = 0; item < dialog.m_cbDrive.GetCount(); ++item) {
        CString text;
        dialog.m_cbDrive.GetLBText(item, text);
        if (text == wanted)
            return item;
    }
    // No item for the letter; ApplyOptions passes this -1 on to SetCurSel unchanged.
    return -1;
}

void ApplyOptions(CVEXODlg& dialog, const FuseOptions& options) {
    if (const std::optional<char> card = options.ChosenCard())
        dialog.m_cbDrive.SetCurSel(FindDriveItem(dialog, *card));
    for (const ListChoice& choice : kListChoices) {
        if (const std::optional<int>& item = options.*choice.item) {
            (dialog.*choice.list).SetCurSel(*item);
            (dialog.*choice.onSelchange)();
        }
    }
    for (const PartitionChoice& choice : kPartitionChoices) {
        const std::optional<PartitionSize>& size = options.*choice.size;
        if (!size)
            continue;
        dialog.*choice.member = size->count;
        // Only a given unit is selected; otherwise the count is read in the unit the list already
        // shows.
        if (size->unitIndex) {
            (dialog.*choice.unitList).SetCurSel(*size->unitIndex);
            (dialog.*choice.onUnitSelchange)();
        }
    }
    if (options.startSector)
        dialog.m_nRootfsStartSector = *options.startSector;
    // Entries whose value pointer is null have no option behind them and are skipped.
    for (const ImagePath& image : kImagePaths)
        if (image.value != nullptr && options.*image.value)
            dialog.*image.member = FullPath(*(options.*image.value));
    dialog.UpdateData(FALSE);
}

} // namespace cli
