// The names and descriptions a screen reader gets for the controls of the
// compiled main dialog, worked out from the template alone, and the rule on
// small templates of its own.
#include "platform/classlib/accessible_names.h"
#include "platform/resources/resources.h"
#include "res_printers.h"
#include "resource.h"
#include "window_styles.h"

#include <gtest/gtest.h>

#include <map>

namespace res = platform::resources;
using platform::classlib::AccessibleText;
using platform::classlib::AccessibleTexts;

namespace {

// One control's accessible name and description, kept together so a test can compare both per
// control id.
struct Spoken {
    std::u16string name;
    std::u16string description;
};

// Pairs each template item with the entry at the same index in the result of AccessibleTexts, so
// that result must hold one entry per item, in template order. Controls that share the static id
// are left out, because labels and frames would overwrite each other under one map key.
std::map<int, Spoken> ByControlId(const res::DialogTemplate& dialog) {
    const std::vector<AccessibleText> texts = AccessibleTexts(dialog);
    std::map<int, Spoken> byId;
    for (std::size_t i = 0; i < dialog.items.size(); ++i) {
        // Only the low word is read, then sign-extended: both 0xFFFFFFFF, as the main template
        // stores a static id, and 0x0000FFFF, as Item below stores it, become -1.
        const int id = static_cast<short>(dialog.items[i].id & 0xFFFF);
        if (id != IDC_STATIC)
            byId[id] = {texts[i].name, texts[i].description};
    }
    return byId;
}

TEST(AccessibleNames, EveryShownBoxAndListOfTheMainDialogIsNamedByItsLabel) {
    const auto bytes = res::Find(res::ResId::Of(res::RT_DIALOG), res::ResId::Of(IDD_VEXO_DIALOG));
    ASSERT_TRUE(bytes);
    const auto dialog = res::ParseDialog(*bytes);
    ASSERT_TRUE(dialog);
    const auto spoken = ByControlId(*dialog);
    // The template text ends in a space and this name does not, so the expected name shows the
    // trailing space being trimmed.
    const std::u16string fusedFrom = u"The image file will be fused from";
    const std::map<int, Spoken> expected = {
        {IDC_START, {u"START", u""}},
        {IDC_DRIVE, {u"T-Flash Drive", u""}},
        {IDC_DRIVE_SIZE, {u"Drive Size", u""}},
        {IDC_SRAM_SIZE, {u"SRAM Size", u"Size Configuration"}},
        {IDC_EFUSE_SIZE, {u"EFuse Size", u"Size Configuration"}},
        {IDC_BOOTLOADER_PART_SIZE, {u"Bootloader", u"Partition Size"}},
        {IDC_BOOTLOADER_UNIT, {u"Bootloader", u"Partition Size"}},
        {IDC_KERNEL_PART_SIZE, {u"Kernel", u"Partition Size"}},
        {IDC_KERNEL_UNIT, {u"Kernel", u"Partition Size"}},
        {IDC_BOOTLOADER_PATH, {u"Image file", u"Bootloader"}},
        {IDC_BROWSE_BOOTLOADER, {u"Browse", u"Bootloader"}},
        {IDC_BL_FROM, {fusedFrom, u"Bootloader"}},
        {IDC_BL_TO, {u"to", u"Bootloader"}},
        {IDC_BL_DRIVE, {u"on drive", u"Bootloader"}},
        {IDC_KERNEL_PATH, {u"Image file", u"Kernel"}},
        {IDC_BROWSE_KERNEL, {u"Browse", u"Kernel"}},
        {IDC_KERNEL_FROM, {fusedFrom, u"Kernel"}},
        {IDC_KERNEL_TO, {u"to", u"Kernel"}},
        {IDC_KERNEL_DRIVE, {u"on drive", u"Kernel"}},
        {IDC_ROOTFS_PATH, {u"Image File", u"Android RootFS"}},
        {IDC_BROWSE_ROOTFS, {u"Browse", u"Android RootFS"}},
        {IDC_ROOTFS_START_SECTOR, {u"Start Sector", u"Android RootFS"}},
        // No label stands beside or above the progress box: its frame names it.
        {IDC_PROGRESS, {u"Android RootFS", u"Android RootFS"}},
    };
    // ASSERT on the count comes first because at() on a missing id would throw instead of failing
    // this one control.
    for (const auto& [id, want] : expected) {
        ASSERT_TRUE(spoken.count(id)) << "control " << id;
        EXPECT_EQ(spoken.at(id).name, want.name) << "control " << id;
        EXPECT_EQ(spoken.at(id).description, want.description) << "control " << id;
    }
}

// Builds a visible child control. The id is cut to a WORD before widening, so IDC_STATIC is stored
// as 0x0000FFFF, which ByControlId and the rule must read the same way as a full 32-bit -1.
res::DialogItem Item(WORD windowClass, DWORD style, int id, std::u16string title, short x, short y, short cx, short cy) {
    res::DialogItem item;
    item.style = WS_CHILD | WS_VISIBLE | style;
    item.id = static_cast<DWORD>(static_cast<WORD>(id));
    item.windowClass = res::ResId::Of(windowClass);
    item.title = res::ResId{std::nullopt, std::move(title)};
    item.x = x;
    item.y = y;
    item.cx = cx;
    item.cy = cy;
    return item;
}

// A left-aligned static label 10 units high with the static id; extra adds style bits for a case
// that needs them.
res::DialogItem Label(std::u16string text, short x, short y, short cx, DWORD extra = 0) {
    return Item(CTL_STATIC, SS_LEFT | extra, IDC_STATIC, std::move(text), x, y, cx, 10);
}
// An empty edit box 12 units high that can take the focus; its title is empty, so any name it gets
// comes from elsewhere in the template.
res::DialogItem Box(int id, short x, short y, short cx) { return Item(CTL_EDIT, WS_TABSTOP, id, u"", x, y, cx, 12); }

// Clears WS_VISIBLE alone and keeps every other bit, so a hidden label differs from its shown twin
// only in being hidden.
res::DialogItem Hidden(res::DialogItem item) {
    item.style &= ~static_cast<DWORD>(WS_VISIBLE);
    return item;
}

// Each case is a template holding only items and shows one part of the rule. The & is dropped and
// a trailing space trimmed. A label to the left or above names the box, and the nearer of two
// wins. A box in between or a hidden label gives no name. With no label, the enclosing frame's
// caption names the box, and a label outside that frame is ignored. A button takes its own text.
TEST(AccessibleNames, TheRuleOnSmallTemplates) {
    struct Case {
        const char* what;
        std::vector<res::DialogItem> items;
        std::size_t box;  // the item whose name is checked
        std::u16string name;
    };
    const Case cases[] = {
        {"label at the left, before it in the template", {Label(u"&Size", 0, 0, 30), Box(1, 32, 0, 40)}, 1, u"Size"},
        {"label at the left, after it in the template", {Box(1, 32, 0, 40), Label(u"Size", 0, 0, 30)}, 0, u"Size"},
        {"another box in between", {Label(u"Size", 0, 0, 30), Box(2, 32, 0, 20), Box(1, 60, 0, 40)}, 2, u""},
        {"label above", {Label(u"Kernel ", 0, 0, 30), Box(1, 0, 12, 40)}, 1, u"Kernel"},
        {"a hidden label does not count", {Hidden(Label(u"Gone", 0, 0, 30)), Box(1, 32, 0, 40)}, 1, u""},
        {"the nearer of two labels", {Label(u"Far", 0, 0, 20), Label(u"Near", 22, 0, 8), Box(1, 32, 0, 40)}, 2, u"Near"},
        {"no label: the frame's caption",
         {Item(CTL_BUTTON, BS_GROUPBOX, IDC_STATIC, u"&Kernel", 0, 0, 100, 40), Box(1, 10, 10, 40)}, 1, u"Kernel"},
        {"a label outside the box's frame does not count",
         {Label(u"Outside", 0, 20, 30), Item(CTL_BUTTON, BS_GROUPBOX, IDC_STATIC, u"Frame", 32, 0, 100, 40),
          Box(1, 40, 20, 40)},
         2, u"Frame"},
        {"a button is named by its own text", {Label(u"Size", 0, 0, 30), Item(CTL_BUTTON, WS_TABSTOP, 1, u"&Browse", 32, 0, 40, 14)}, 1, u"Browse"},
    };
    // Only items are set; every other template field keeps its default, so the rule must not
    // depend on them.
    for (const Case& c : cases) {
        res::DialogTemplate dialog;
        dialog.items = c.items;
        EXPECT_EQ(AccessibleTexts(dialog)[c.box].name, c.name) << c.what;
    }
}

} // namespace
