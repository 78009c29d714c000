// The offer to start again as administrator, and the option that hands the
// restart's file to the new program.
#include "ui/administrator_restart.h"

#include "platform/process/process.h"
#include "platform/storage/access_notes.h"
#include "platform/text/wide_format.h"
#include "ui/VEXODlg.h"
#include "ui/win32/restart_settings.h"

#include <optional>
#include <utility>

namespace {

constexpr char kRestartSettingsOption[] = "--restart-settings";

const char16_t kOffer[] =
    u"Opening the card needs the rights of an administrator.\n\n"
    u"Start Strovane again as administrator? The settings are kept.";

const char16_t kNotKept[] =
    u"The settings could not be kept for the restart (the temporary folder could not be written): Strovane was "
    u"not started again.";

std::optional<std::u16string>& RestartFile() {
    static std::optional<std::u16string> file;
    return file;
}

// This program's own arguments, without the file of an earlier restart:
// the image drives given with --drive keep their letters.
std::vector<std::string> ArgumentsToKeep() {
    const std::vector<std::string> all = platform::process::Arguments(0, nullptr);
    std::vector<std::string> kept;
    for (std::size_t i = 1; i < all.size(); ++i) {
        if (all[i] == kRestartSettingsOption) {
            ++i;
            continue;
        }
        kept.push_back(all[i]);
    }
    return kept;
}

} // namespace

namespace ui {

void OfferAdministratorRestart(CVEXODlg& dialog) {
    if (!platform::storage::TakeRightsRefusal())
        return;
    if (dialog.MessageBox(kOffer, u"Strovane", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    std::optional<platform::process::NewRestartFile> file = SaveRestartSettings(dialog);
    if (!file) {
        dialog.MessageBox(kNotKept, u"NOTICE", MB_OK);
        return;
    }
    std::vector<std::string> args = ArgumentsToKeep();
    args.push_back(kRestartSettingsOption);
    args.push_back(platform::text::ToUtf8(file->Path()));
    if (platform::process::StartAsAdministrator(args)) {
        dialog.EndDialog(IDCANCEL);
        return;
    }
    // Refused at the system's prompt, or not started: this dialog goes on.
    file->Remove();
}

bool TakeRestartSettings(const std::vector<std::string>& args, std::size_t* at) {
    if (args[*at] != kRestartSettingsOption || *at + 1 >= args.size())
        return false;
    RestartFile() = platform::text::FromUtf8(args[++*at]);
    return true;
}

void LoadRestartSettings(CVEXODlg& dialog) {
    if (const std::optional<std::u16string> file = std::exchange(RestartFile(), std::nullopt))
        LoadRestartFile(dialog, *file);
}

} // namespace ui
