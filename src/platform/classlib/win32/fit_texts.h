// Every text of a dialog shown whole: a label whose text does not fit its
// rectangle with room to spare (where the box it names often begins), or a
// drop-down list whose longest item does not fit its edit field, gets the
// dialog font a pixel or a few smaller, as far as it needs. The fonts a dialog makes
// live as long as its window.
#pragma once

#include "platform/resources/resources.h"

#include <windows.h>

#include <vector>

namespace platform::classlib {

// A label's text ends this many pixels before the end of its rectangle.
inline constexpr int kLabelClearance = 1;

// What a control needs to show its text whole and what room it has, in
// pixels, with the font it has now; {0, 0} for controls without text.
struct TextFit {
    int need = 0;
    int room = 0;
};
TextFit MeasureLabel(HWND label);
TextFit MeasureListItem(HWND list, int item);

// controls[i] is the window of dialogTemplate.items[i]; fonts receives the
// fonts made, for the dialog to delete when its window goes.
void FitTexts(const std::vector<HWND>& controls, const resources::DialogTemplate& dialogTemplate,
              std::vector<HFONT>& fonts);

} // namespace platform::classlib
