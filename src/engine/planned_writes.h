// Where on the card a run will write, known at START before anything is
// written: BL1 and the BL2 block for a bootloader image, the kernel image at
// the start of its partition, and the root file system's whole chunks from
// its start sector. An image file that is not there plans nothing.
#pragma once

#include "platform/storage/card_session.h"

#include <vector>

class CVEXODlg;

namespace engine {

std::vector<platform::storage::WriteRange> PlannedWrites(const CVEXODlg& dlg);

} // namespace engine
