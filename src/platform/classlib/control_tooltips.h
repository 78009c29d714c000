// Tooltips for a dialog's controls themselves (an extension of the tool):
// when the pointer rests on a control, the provider that the start-up code
// installed is asked for its tip, so that, for example, the drive list and
// the Drive Size box can name the card the chosen letter stands for. The
// answer is taken at that moment, from what the dialog shows then; an empty
// answer means no tooltip.
#pragma once

#include <functional>
#include <string>

class CWnd;

namespace platform::classlib {

using ControlToolTipProvider = std::function<std::u16string(CWnd& dialog, int controlId)>;

void SetControlToolTipProvider(ControlToolTipProvider provider);
const ControlToolTipProvider& GetControlToolTipProvider();

} // namespace platform::classlib
