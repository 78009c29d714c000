// What a dialog template item is, from its window class and styles: the
// same answer for the widgets built on Linux and for the names a screen
// reader hears on both systems.
#pragma once

#include "platform/resources/resources.h"

namespace platform::classlib {

enum class WindowClass { button, edit, staticText, comboBox, unknown };

WindowClass ClassOf(const resources::ResId& windowClass);

bool IsGroupBox(const resources::DialogItem& item);
// A static that shows text (not an icon or a picture).
bool IsTextLabel(const resources::DialogItem& item);
bool IsShown(const resources::DialogItem& item);

// The text as shown: "&x" marks a mnemonic and shows x, "&&" shows one '&',
// unless the static asks for no prefix handling.
std::u16string WithoutPrefixes(const std::u16string& text);
// The item's title as a screen reader says it: prefix marks out, without
// the blanks at either end.
std::u16string SpokenTitle(const resources::DialogItem& item);

} // namespace platform::classlib
