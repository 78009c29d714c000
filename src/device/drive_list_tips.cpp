#include "device/drive_list_tips.h"

#include "platform/classlib/combo_item_tooltips.h"
#include "platform/classlib/control_tooltips.h"
#include "platform/classlib/wnd.h"
#include "platform/storage/drives.h"
#include "platform/text/wide_format.h"
#include "resource.h"

#include <chrono>

namespace {

// The list asks for every item's tip each time it opens; the machine is read
// again at most this often, so that a card plugged in since is named.
constexpr std::chrono::seconds kRefreshInterval{1};

std::u16string DriveTip(const std::u16string& item) {
    static std::chrono::steady_clock::time_point lastRefresh;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastRefresh >= kRefreshInterval) {
        platform::storage::RefreshDrives();
        lastRefresh = now;
    }
    if (item.size() != 1 || item[0] > 0x7F)
        return {};
    return platform::text::FromUtf8(platform::storage::DescribeDrive(static_cast<char>(item[0])));
}

CString TextOf(const CWnd& dialog, int controlId) {
    CString text;
    if (const CWnd* control = dialog.GetDlgItem(controlId))
        control->GetWindowText(text);
    return text;
}

// The closed drive list names the card of its letter; the Drive Size box
// names the card whose size it shows, which is the list's letter's, and
// nothing while it is empty (a pick that failed).
std::u16string ChosenCardTip(const CWnd& dialog, int controlId) {
    if (controlId != IDC_DRIVE && controlId != IDC_DRIVE_SIZE)
        return {};
    if (controlId == IDC_DRIVE_SIZE && TextOf(dialog, IDC_DRIVE_SIZE).IsEmpty())
        return {};
    return DriveTip(TextOf(dialog, IDC_DRIVE).Str());
}

} // namespace

void InstallDriveListTips() {
    platform::classlib::SetComboItemToolTipProvider([](int controlId, const std::u16string& item) {
        return controlId == IDC_DRIVE ? DriveTip(item) : std::u16string();
    });
    platform::classlib::SetControlToolTipProvider(ChosenCardTip);
}
