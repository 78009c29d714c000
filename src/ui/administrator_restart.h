// Starting the tool again with the rights of an administrator. On Windows a
// card's raw disk opens only with them, and the tool asks for no rights it
// does not need: when a drive check was refused for their lack, the dialog
// offers to start again with them. The dialog's settings and its card go
// along in a file made for the restart (win32/restart_settings.h), which
// the new program names on its command line, loads as its dialog opens and
// then deletes. On Linux the disk service asks for the rights as a card is
// opened: the tool never starts again, and has no such file or option.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CVEXODlg;

namespace ui {

// After the drive check's message: when the storage services noted that the
// card could not be opened for lack of rights, asks whether to start again
// as administrator and, if so, does, and closes this dialog.
void OfferAdministratorRestart(CVEXODlg& dialog);

// The word of the command line at args[*at]: when it is the option that
// names the restart's file ("--restart-settings FILE", Windows only), the
// file (UTF-8) is kept for LoadRestartSettings, *at moves onto FILE and
// true is returned.
bool TakeRestartSettings(const std::vector<std::string>& args, std::size_t* at);

// As the dialog opens: loads the restart's file the program was started
// with, if any, and deletes it.
void LoadRestartSettings(CVEXODlg& dialog);

} // namespace ui
