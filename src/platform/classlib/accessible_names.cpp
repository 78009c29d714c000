/*
 * Works out, from item rectangles alone, the name and description a screen reader gives each
 * dialog template item. FrameOf finds the innermost shown group box around an item. LabelOf
 * searches that same frame for the nearest shown text label at the left, then above, and Blocked
 * rejects a label that has another control between it and the item. AccessibleTexts applies this
 * to every item in template order.
 */
#include "platform/classlib/accessible_names.h"

#include "platform/classlib/dialog_item_kind.h"

#include <limits>
#include <tuple>

namespace platform::classlib {
namespace {

// Right and bottom are excluded: an item at x=10 with cx=20 covers columns 10 to 29 and has right
// 30.
struct Box {
    int left, top, right, bottom;
    static Box Of(const resources::DialogItem& item) {
        return {item.x, item.y, item.x + item.cx, item.y + item.cy};
    }
    bool Contains(const Box& other) const {
        return left <= other.left && top <= other.top && other.right <= right && other.bottom <= bottom;
    }
    // Overlap is strict, so boxes that only touch share no row: a box with bottom 20 and one with
    // top 20 share nothing.
    bool SharesRows(const Box& other) const { return top < other.bottom && other.top < bottom; }
    bool SharesColumns(const Box& other) const { return left < other.right && other.left < right; }
    int Area() const { return (right - left) * (bottom - top); }
};

// The index of the smallest shown frame that encloses item i, if any.
std::optional<std::size_t> FrameOf(const std::vector<resources::DialogItem>& items, std::size_t i) {
    std::optional<std::size_t> frame;
    const Box box = Box::Of(items[i]);
    for (std::size_t f = 0; f < items.size(); ++f) {
        if (f == i || !IsGroupBox(items[f]) || !IsShown(items[f]) || !Box::Of(items[f]).Contains(box))
            continue;
        // Strict < keeps the earlier of two frames of equal area. Contains is inclusive, so a
        // frame exactly the item's size still encloses it.
        if (!frame || Box::Of(items[f]).Area() < Box::Of(items[*frame]).Area())
            frame = f;
    }
    return frame;
}

// A shown control (not a label, not a frame) other than i that lies inside
// the gap between a label and control i.
bool Blocked(const std::vector<resources::DialogItem>& items, std::size_t i, const Box& gap, bool sideways) {
    for (std::size_t b = 0; b < items.size(); ++b) {
        if (b == i || !IsShown(items[b]) || IsGroupBox(items[b]) || ClassOf(items[b].windowClass) == WindowClass::staticText)
            continue;
        const Box other = Box::Of(items[b]);
        // Sideways, the blocker must lie wholly between the label's right and the control's left
        // and overlap the gap's rows. Downwards, it must lie wholly between the label's bottom and
        // the control's top and overlap the gap's columns.
        const bool inGap = sideways ? other.left >= gap.left && other.right <= gap.right && other.SharesRows(gap)
                                    : other.top >= gap.top && other.bottom <= gap.bottom && other.SharesColumns(gap);
        if (inGap)
            return true;
    }
    return false;
}

// The label at the left of control i on its row, else the one above it,
// within the same frame.
std::optional<std::size_t> LabelOf(const std::vector<resources::DialogItem>& items, std::size_t i) {
    const Box box = Box::Of(items[i]);
    const auto frame = FrameOf(items, i);
    // The pass above runs only when no label qualifies at the left, so a label at the left wins
    // over a nearer one above.
    for (const bool sideways : {true, false}) {
        std::optional<std::size_t> best;
        std::tuple<int, int> bestDistance{std::numeric_limits<int>::max(), 0};
        for (std::size_t s = 0; s < items.size(); ++s) {
            // A label counts only when its innermost frame is the control's own, so a label
            // outside the frame or in a nested one is never taken.
            if (!IsTextLabel(items[s]) || !IsShown(items[s]) || SpokenTitle(items[s]).empty() || FrameOf(items, s) != frame)
                continue;
            const Box label = Box::Of(items[s]);
            const bool placed = sideways ? label.right <= box.left && label.SharesRows(box)
                                         : label.bottom <= box.top && label.SharesColumns(box);
            if (!placed)
                continue;
            // Nearest first; of two at the same distance, the one best
            // lined up with the control's first line or first column.
            const std::tuple<int, int> distance =
                sideways ? std::tuple{box.left - label.right, std::abs(label.top - box.top)}
                         : std::tuple{box.top - label.bottom, std::abs(label.left - box.left)};
            const Box gap = sideways ? Box{label.right, box.top, box.left, box.bottom}
                                     : Box{box.left, label.bottom, box.right, box.top};
            // Tuples compare in order: of two labels 4 units away with offsets 0 and 2, the first
            // wins. A blocked label is passed over, so a farther unblocked one can still be
            // chosen.
            if (distance < bestDistance && !Blocked(items, i, gap, sideways)) {
                best = s;
                bestDistance = distance;
            }
        }
        if (best)
            return best;
    }
    return std::nullopt;
}

bool NamedByLabel(const resources::DialogItem& item) {
    const WindowClass kind = ClassOf(item.windowClass);
    return kind == WindowClass::edit || kind == WindowClass::comboBox;
}

} // namespace

std::vector<AccessibleText> AccessibleTexts(const resources::DialogTemplate& dialogTemplate) {
    const auto& items = dialogTemplate.items;
    std::vector<AccessibleText> texts(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto frame = FrameOf(items, i);
        if (frame)
            texts[i].description = SpokenTitle(items[*frame]);
        if (!NamedByLabel(items[i])) {
            texts[i].titled = true;
            texts[i].name = SpokenTitle(items[i]);
            continue;
        }
        texts[i].label = LabelOf(items, i);
        // With no label, the frame's caption becomes the name; it is empty when there is no frame.
        texts[i].name = texts[i].label ? SpokenTitle(items[*texts[i].label]) : texts[i].description;
    }
    return texts;
}

} // namespace platform::classlib
