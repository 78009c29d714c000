// The restart's file holds the 2048 bytes of a settings file as Save writes
// them, then the card's lines (restart_card.h), then the token that seals
// it. Save and Load do the settings' part, so that a restart keeps what a
// settings file keeps; the drive list's choice among them is a list
// position, which the new dialog sets from the card before loading.
#include "ui/win32/restart_settings.h"

#include "engine/settings_text.h"
#include "platform/classlib/modal_answers.h"
#include "ui/VEXODlg.h"
#include "ui/selected_drive.h"
#include "ui/win32/restart_card.h"

#include <array>
#include <filesystem>
#include <fstream>

namespace {

// Runs Save or Load with its file dialog answered by this very file.
void WithFile(const std::u16string& file, CVEXODlg& dialog, void (CVEXODlg::*handler)()) {
    const platform::classlib::FileDialogHook previous = platform::classlib::GetFileDialogHook();
    platform::classlib::SetFileDialogHook([&](const platform::classlib::FileDialogCall&) {
        return platform::classlib::FileDialogAnswer{IDOK, file, /*exactName=*/true};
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

void SaveCarriedSettings(CVEXODlg& dialog, const std::u16string& file) {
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

// After the settings, which Save writes whole: the card.
bool AppendCard(const std::u16string& file, const ui::RestartCard& card) {
    std::error_code error;
    if (std::filesystem::file_size(std::filesystem::path(file), error) != settings::kFileBytes || error)
        return false;
    std::ofstream out(std::filesystem::path(file), std::ios::binary | std::ios::app);
    out << ui::FormatRestartCard(card);
    return static_cast<bool>(out.flush());
}

// The list item of a drive letter; -1 when the list has none.
int ItemOf(const CComboBox& drives, char letter) {
    for (int item = 0; item < drives.GetCount(); ++item) {
        CString text;
        drives.GetLBText(item, text);
        if (text.Str() == std::u16string(1, static_cast<char16_t>(letter)))
            return item;
    }
    return -1;
}

// The settings a restart's file begins with (at least that long).
std::span<const std::uint8_t, settings::kFileBytes> SettingsPart(const std::vector<std::uint8_t>& content) {
    return std::span<const std::uint8_t, settings::kFileBytes>(content.data(), settings::kFileBytes);
}

// The settings with the drive list's choice set to item: the position the
// first dialog saved is never taken as it stands.
settings::FileBytes WithDriveItem(std::span<const std::uint8_t, settings::kFileBytes> bytes, int item) {
    settings::LoadedSettings loaded;
    settings::ParseSettingsFile(bytes, loaded);
    loaded.numbers[settings::kDriveSelection] = item;
    settings::SavedSettings saved{loaded.numbers, {}};
    for (std::size_t i = 0; i < settings::kPathFieldCount; ++i)
        saved.paths[i] = loaded.paths[i].data();
    return settings::FormatSettingsFile(saved);
}

std::u16string NotKeptText(const std::u16string& path) {
    return u"Strovane was started with the settings file \"" + path +
           u"\", which it did not keep for its own restart as administrator: the settings were neither loaded "
           u"nor deleted.";
}

const char16_t kUnreadable[] = u"The settings kept for the restart as administrator could not be read: they were "
                               u"not loaded.";

std::u16string CardGoneText(char letter) {
    const std::u16string drive = {static_cast<char16_t>(letter), u':'};
    return drive + u" is not known to be the card that was chosen before Strovane started again as administrator "
                   u"(the card may have been taken out, swapped or given another letter): no drive is chosen. "
                   u"Choose the card's drive again.";
}

} // namespace

namespace ui {

std::optional<platform::process::NewRestartFile> SaveRestartSettings(CVEXODlg& dialog) {
    platform::process::NewRestartFile file;
    if (file.Path().empty())
        return std::nullopt;
    SaveCarriedSettings(dialog, file.Path());
    const CString letter = SelectedDriveText(dialog.m_cbDrive);
    const RestartCard card = CardAt(letter.IsEmpty() ? 0 : static_cast<char>(letter.Str().front()));
    if (!AppendCard(file.Path(), card) || !file.Seal()) {
        file.Remove();
        return std::nullopt;
    }
    return file;
}

void LoadRestartFile(CVEXODlg& dialog, const std::u16string& path) {
    platform::process::RestartFile file(path);
    if (!file.Own()) {
        dialog.MessageBox(NotKeptText(path).c_str(), u"NOTICE", MB_OK);
        return;
    }
    const std::vector<std::uint8_t>& content = file.Content();
    const std::optional<RestartCard> card =
        content.size() < settings::kFileBytes
            ? std::nullopt
            : ParseRestartCard(std::string(content.begin() + settings::kFileBytes, content.end()));
    const int item = card && StillThere(*card) ? ItemOf(dialog.m_cbDrive, card->letter) : -1;
    if (!card || !file.Overwrite(WithDriveItem(SettingsPart(content), item))) {
        dialog.MessageBox(kUnreadable, u"NOTICE", MB_OK);
        file.Delete();
        return;
    }
    WithFile(path, dialog, &CVEXODlg::OnBnClickedLoad);
    if (card->letter != 0 && item < 0)
        dialog.MessageBox(CardGoneText(card->letter).c_str(), u"NOTICE", MB_OK);
    file.Delete();
}

} // namespace ui
