// What a screen reader says for each control of a dialog template, worked
// out from the template's own data on both systems.
//
// A box or list shows no text of its own; the operator reads it by the
// label beside it. Its name is the text of the shown label that stands
// nearest before it on the same row (the label at its left, with no other
// control in between), or else nearest above it, inside the same frame.
// Labels that come after a control in the template's order but stand at its
// left (the size lists of this dialog) count as well: the place on screen,
// not the order of creation, is what the operator reads. A box without any
// such label is named by the caption of its frame. A control with a title
// of its own (buttons, check boxes, labels, frames) is named by it.
//
// A control inside a shown frame is described by the frame's caption, so
// that the three "Browse" buttons and the three "Image file" boxes can be
// told apart.
#pragma once

#include "platform/resources/resources.h"

#include <optional>
#include <string>
#include <vector>

namespace platform::classlib {

struct AccessibleText {
    std::u16string name;
    std::u16string description;
    // Named by its own title (button, check box, label, frame); otherwise
    // by a label or its frame.
    bool titled = false;
    // The label the name came from (its index in the template), if any.
    std::optional<std::size_t> label;
};

// One entry per item of the template, in the template's order.
std::vector<AccessibleText> AccessibleTexts(const resources::DialogTemplate& dialogTemplate);

} // namespace platform::classlib
