#include "ui/administrator_restart.h"

#include "platform/classlib/modal_answers.h"
#include "platform/process/process.h"
#include "platform/storage/access_notes.h"
#include "platform/text/wide_format.h"
#include "ui/VEXODlg.h"
#include "engine/settings_text.h"

#include <array>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace {

const char16_t kOffer[] =
    u"Opening the card needs the rights of an administrator.\n\n"
    u"Start Strovane again as administrator? The settings are kept.";

std::optional<std::filesystem::path>& RestartFile() {
    static std::optional<std::filesystem::path> file;
    return file;
}

// Runs Save or Load with its file dialog answered by this very file.
void WithFile(const std::filesystem::path& file, CVEXODlg& dialog, void (CVEXODlg::*handler)()) {
    const platform::classlib::FileDialogHook previous = platform::classlib::GetFileDialogHook();
    platform::classlib::SetFileDialogHook([&](const platform::classlib::FileDialogCall&) {
        return platform::classlib::FileDialogAnswer{IDOK, file.u16string(), /*exactName=*/true};
    });
    (dialog.*handler)();
    platform::classlib::SetFileDialogHook(previous);
}

// The image paths in the settings file's order.
constexpr CString CVEXODlg::*kPaths[] = {
    &CVEXODlg::m_strBootloaderPath,
    &CVEXODlg::m_strKernelPath,
    &CVEXODlg::m_strCramfsPath,
    &CVEXODlg::m_strRootfsPath,
};

// Whether the settings file carries the path back into its own place: a
// path is one word there, of at most 127 units, and an empty one would let
// the later paths move up a place.
bool Carried(const std::u16string& path) {
    return !path.empty() && path.size() < settings::kPathSlotUnits &&
           path.find_first_of(u" \t\r\n") == std::u16string::npos;
}

// This program's own arguments, without the settings file of an earlier
// restart: the image drives given with --drive keep their letters.
std::vector<std::string> ArgumentsToKeep() {
    const std::vector<std::string> all = platform::process::Arguments(0, nullptr);
    std::vector<std::string> kept;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i] == ui::kRestartSettingsOption) {
            ++i;
            continue;
        }
        kept.push_back(all[i]);
    }
    return kept;
}

} // namespace

namespace ui {

void SaveRestartSettings(CVEXODlg& dialog, const std::string& path) {
    const std::filesystem::path file(platform::text::FromUtf8(path));
    std::array<CString, std::size(kPaths)> kept;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        CString& member = dialog.*kPaths[i];
        kept[i] = member;
        if (!Carried(member.Str()))
            member = CString(u"0");
    }
    WithFile(file, dialog, &CVEXODlg::OnBnClickedSave);
    for (std::size_t i = 0; i < kept.size(); ++i)
        dialog.*kPaths[i] = kept[i];
}

void OfferAdministratorRestart(CVEXODlg& dialog) {
    if (!platform::storage::TakeRightsRefusal())
        return;
    if (dialog.MessageBox(kOffer, u"Strovane", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    std::error_code error;
    const std::filesystem::path file = std::filesystem::temp_directory_path(error) /
                                       ("strovane-settings-" + std::to_string(platform::process::ProcessId()) + ".dat");
    SaveRestartSettings(dialog, platform::text::ToUtf8(file.u16string()));
    std::vector<std::string> args = ArgumentsToKeep();
    args.push_back(kRestartSettingsOption);
    args.push_back(platform::text::ToUtf8(file.u16string()));
    if (platform::process::StartAsAdministrator(args)) {
        dialog.EndDialog(IDCANCEL);
        return;
    }
    // Refused at the system's prompt, or not started: this dialog goes on.
    std::filesystem::remove(file, error);
}

void SetRestartSettings(const std::string& path) { RestartFile() = std::filesystem::path(platform::text::FromUtf8(path)); }

void LoadRestartSettings(CVEXODlg& dialog) {
    const std::optional<std::filesystem::path> file = std::exchange(RestartFile(), std::nullopt);
    if (!file)
        return;
    WithFile(*file, dialog, &CVEXODlg::OnBnClickedLoad);
    std::error_code error;
    std::filesystem::remove(*file, error);
}

} // namespace ui
