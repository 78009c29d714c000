// The two ends of the restart's file (platform/process/win32/restart_file.h):
// the dialog asking to start again as administrator saves its settings and
// its card in it, and the new dialog loads them as it opens.
#pragma once

#include "platform/process/win32/restart_file.h"

#include <optional>
#include <string>

class CVEXODlg;

namespace ui {

// Saves the dialog's settings, as Save writes them, and the card its drive
// list has chosen (restart_card.h) in a new restart file, sealed; nullopt
// when none could be made. A path that a settings file cannot carry back
// into its own place (empty, longer than 127 characters, or with white
// space in it) goes as "0", the file's own "no path", which the new dialog
// shows in its box so that the operator chooses that image again.
std::optional<platform::process::NewRestartFile> SaveRestartSettings(CVEXODlg& dialog);

// Loads the restart file at path, as Load loads a settings file, and
// deletes it. The drive list chooses the card's letter only when it still
// names that card; otherwise it chooses none, and a box says why. A path
// that is not a restart's file is neither loaded nor deleted, and a box
// says so.
void LoadRestartFile(CVEXODlg& dialog, const std::u16string& path);

} // namespace ui
