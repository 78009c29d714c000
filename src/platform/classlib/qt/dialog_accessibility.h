// What the dialogs show to assistive technology (AT-SPI on Linux), beyond
// what the toolkit gives by itself:
// - boxes and lists named by their labels and described by their frames;
// - a window's accessible children are the controls the operator sees:
//   hidden controls and empty labels stay out, and the window's system
//   menu is there while it is open;
// - a read-only box is read-only only, not editable as well.
#pragma once

#include "platform/classlib/accessible_names.h"

#include <QList>

class QWidget;

namespace platform::classlib {

// Registers the accessible interfaces above with the toolkit; safe to call
// more than once.
void InstallDialogAccessibility();

// Gives each control of a dialog built from a template its name and
// description; widgets[i] belongs to texts[i].
void ApplyAccessibleTexts(const QList<QWidget*>& widgets, const std::vector<AccessibleText>& texts);

} // namespace platform::classlib
