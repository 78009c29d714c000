// The controls of a dialog as the system's accessibility interface (MSAA,
// which screen readers and UI Automation read) reports them: each box and
// list named by its label and every control described by its frame, as
// worked out from the template (accessible_names.h); while the dialog holds
// off the operator's input (its modal state), its controls report
// themselves unavailable, as they are.
#pragma once

#include "platform/resources/resources.h"

#include <windows.h>

#include <vector>

namespace platform::classlib {

// controls[i] is the window of dialogTemplate.items[i].
void AnswerForControls(const std::vector<HWND>& controls, const resources::DialogTemplate& dialogTemplate);

} // namespace platform::classlib
