// Linux never starts the tool again as administrator: the disk service asks
// for the rights as a card is opened. "--restart-settings" is then no option
// of the command line, and no file is ever loaded or deleted for a restart.
#include "ui/administrator_restart.h"

namespace ui {

void OfferAdministratorRestart(CVEXODlg&) {}

bool TakeRestartSettings(const std::vector<std::string>&, std::size_t*) { return false; }

void LoadRestartSettings(CVEXODlg&) {}

} // namespace ui
