// The main dialog's controls as the system's accessibility interface
// reports them (AccessibleObjectFromWindow, get_accName): each box and list
// by its label, each control inside a frame described by the frame's
// caption, and every control unavailable while a run holds off input.
#include "platform/classlib/accessible_names.h"
#include "platform/resources/resources.h"
#include "ui/VEXODlg.h"

#include <gtest/gtest.h>
#include <oleacc.h>

#include <string>

namespace {

namespace res = platform::resources;

// What the accessibility object returns for the control itself; a field keeps its empty or zero
// value when the object cannot be had or the property is not returned.
struct Reported {
    std::u16string name;
    std::u16string description;
    long state = 0;
};

Reported AsTheSystemReports(HWND control) {
    IAccessible* object = nullptr;
    Reported reported;
    // A control without an accessible object comes back with no name, no description and state 0.
    if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&object))))
        return reported;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    // CHILDID_SELF asks about the control as a whole rather than one of its child elements.
    self.lVal = CHILDID_SELF;
    BSTR text = nullptr;
    if (object->get_accName(self, &text) == S_OK && text)
        reported.name = AsUtf16(text);
    SysFreeString(text);
    // Cleared after freeing, so the next check of text cannot see the freed pointer.
    text = nullptr;
    if (object->get_accDescription(self, &text) == S_OK && text)
        reported.description = AsUtf16(text);
    SysFreeString(text);
    VARIANT state;
    VariantInit(&state);
    // The state is taken only as a VT_I4 value; anything else leaves 0, which the tests read as
    // available.
    if (SUCCEEDED(object->get_accState(self, &state)) && state.vt == VT_I4)
        reported.state = state.lVal;
    object->Release();
    return reported;
}

class AccessibleNames : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Registers the common control classes once for the suite, before any dialog is created
        // from the template.
        INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&init);
    }
    HWND Item(int id) const { return GetDlgItem(dialog.GetSafeHwnd(), id); }
    CVEXODlg dialog;
};

TEST_F(AccessibleNames, EachControlIsReportedByItsLabelAndFrame) {
    ASSERT_TRUE(dialog.Create(IDD_VEXO_DIALOG));
    struct Row {
        int id;
        const char16_t* name;
        const char16_t* description;
    };
    // An empty description marks a control that sits inside no frame.
    const Row rows[] = {
        {IDC_SRAM_SIZE, u"SRAM Size", u"Size Configuration"},
        {IDC_ROOTFS_START_SECTOR, u"Start Sector", u"Android RootFS"},
        {IDC_DRIVE, u"T-Flash Drive", u""},
        {IDC_BOOTLOADER_PATH, u"Image file", u"Bootloader"},
        {IDC_KERNEL_PATH, u"Image file", u"Kernel"},
        {IDC_BROWSE_KERNEL, u"Browse", u"Kernel"},
        {IDC_START, u"START", u""},
    };
    for (const Row& row : rows) {
        const Reported reported = AsTheSystemReports(Item(row.id));
        EXPECT_EQ(reported.name, row.name) << "control " << row.id;
        EXPECT_EQ(reported.description, row.description) << "control " << row.id;
    }

    // Every shown box and list of the template: the name of its label.
    const auto bytes = res::Find(res::ResId::Of(res::RT_DIALOG), res::ResId::Of(IDD_VEXO_DIALOG));
    ASSERT_TRUE(bytes);
    const auto dialogTemplate = res::ParseDialog(*bytes);
    ASSERT_TRUE(dialogTemplate);
    const auto texts = platform::classlib::AccessibleTexts(*dialogTemplate);
    int named = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // The template's id is cut to its low 16 bits and read as signed, so 0xFFFF becomes -1,
        // the form GetDlgItem is given.
        const int id = static_cast<short>(dialogTemplate->items[i].id & 0xFFFF);
        // Items marked titled and hidden items are skipped; the rest must be named after their
        // label.
        if (texts[i].titled || !(dialogTemplate->items[i].style & WS_VISIBLE))
            continue;
        EXPECT_EQ(AsTheSystemReports(Item(id)).name, texts[i].name) << "control " << id;
        ++named;
    }
    // The count makes sure the loop checked the expected controls and did not pass by skipping
    // them all.
    EXPECT_EQ(named, 19);  // 14 boxes and 5 lists
}

TEST_F(AccessibleNames, ControlsAreUnavailableWhileARunHoldsOffInput) {
    ASSERT_TRUE(dialog.Create(IDD_VEXO_DIALOG));
    // START is checked before, during and after the modal state, so EndModalState must make it
    // available again.
    EXPECT_FALSE(AsTheSystemReports(Item(IDC_START)).state & STATE_SYSTEM_UNAVAILABLE);
    dialog.BeginModalState();
    EXPECT_TRUE(AsTheSystemReports(Item(IDC_START)).state & STATE_SYSTEM_UNAVAILABLE);
    EXPECT_TRUE(AsTheSystemReports(Item(IDC_SRAM_SIZE)).state & STATE_SYSTEM_UNAVAILABLE);
    dialog.EndModalState();
    EXPECT_FALSE(AsTheSystemReports(Item(IDC_START)).state & STATE_SYSTEM_UNAVAILABLE);
}

} // namespace
