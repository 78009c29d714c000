// Starting the tool again with the rights of an administrator. On Windows a
// card's raw disk opens only with them, and the tool asks for no rights it
// does not need: when a drive check was refused for their lack, the dialog
// offers to start again with them. The dialog's settings go along in a
// temporary settings file, which the new process loads as its dialog opens
// and then deletes.
#pragma once

#include <string>

class CVEXODlg;

namespace ui {

// After the drive check's message: when the storage services noted that the
// card could not be opened for lack of rights, asks whether to start again
// as administrator and, if so, does, and closes this dialog.
void OfferAdministratorRestart(CVEXODlg& dialog);

// Saves the dialog's settings for the new process: a path that a settings
// file cannot carry back into its own place (empty, longer than 127
// characters, or with white space in it) goes as "0", the file's own "no
// path", which the new dialog shows in its box so that the operator chooses
// that image again.
void SaveRestartSettings(CVEXODlg& dialog, const std::string& path);

// The argument that names the settings file of a restart.
inline constexpr const char* kRestartSettingsOption = "--restart-settings";
// The file the program was started with (UTF-8); the dialog loads it and
// deletes it as it opens.
void SetRestartSettings(const std::string& path);
void LoadRestartSettings(CVEXODlg& dialog);

} // namespace ui
