// The exchange between the test dialog's members and its boxes, in both
// directions, with the refusal of a box that holds no number.
#include "test_dialog.h"

#include "platform/classlib/app_title.h"

#include <QLineEdit>

#include <string>

namespace classlib_test {
namespace {

using Exchange = DialogFixture;

// Sets the box's text directly, as the operator's typing would. Nothing reaches the members until
// UpdateData(TRUE).
void Type(TestDialog& dialog, int id, const QString& text) { dialog.Control<QLineEdit>(id)->setText(text); }

TEST_F(Exchange, IntoControlsShowsMembersWithLu) {
    // Before any exchange in this test, the bootloader box already shows 512.
    EXPECT_EQ(dialog.Control<QLineEdit>(IDC_BOOTLOADER_PART_SIZE)->text(), "512");
    dialog.m_kernelPartSize = 4294967295u;
    dialog.m_driveSize = u"7744512 sectors";
    ASSERT_TRUE(dialog.UpdateData(FALSE));
    // The largest 32-bit unsigned value appears in full and unsigned, not as -1.
    EXPECT_EQ(dialog.Control<QLineEdit>(IDC_KERNEL_PART_SIZE)->text(), "4294967295");
    EXPECT_EQ(dialog.Control<QLineEdit>(IDC_DRIVE_SIZE)->text(), "7744512 sectors");
}

// A box whose member did not change keeps what the operator did in it (its
// caret, its selection, its undo step); a box whose member changed shows
// the new value.
TEST_F(Exchange, IntoControlsLeavesUnchangedBoxesAlone) {
    dialog.m_bootloaderPath = u"/images/u-boot.bin";
    dialog.m_rootfsStartSector = 2048;
    ASSERT_TRUE(dialog.UpdateData(FALSE));
    QLineEdit* path = dialog.Control<QLineEdit>(IDC_BOOTLOADER_PATH);
    QLineEdit* start = dialog.Control<QLineEdit>(IDC_ROOTFS_START_SECTOR);
    // Selects characters 1 to 3 in both boxes, so "ima" in the path box, to see which box the next
    // exchange rewrites.
    for (QLineEdit* box : {path, start})
        box->setSelection(1, 3);

    // Only the start sector's member changes, so only that box is rewritten and loses its
    // selection.
    dialog.m_rootfsStartSector = 4096;
    ASSERT_TRUE(dialog.UpdateData(FALSE));

    EXPECT_EQ(path->text(), "/images/u-boot.bin");
    EXPECT_EQ(path->selectionStart(), 1);
    EXPECT_EQ(path->selectedText(), "ima");
    EXPECT_EQ(start->text(), "4096");
    EXPECT_FALSE(start->hasSelectedText());
}

struct NumberCase {
    const char* name;
    QString bootloader, kernel, rootfs, start;
    BOOL result;
    // These are the members after UpdateData(TRUE). Boxes before the refused one hold the typed
    // numbers; the refused box and those after it keep their earlier values (512, 4, 8 and the 99
    // set below).
    DWORD expected[4];  // bootloader, kernel, rootfs, start after the exchange
    int refusedBox;     // 0 when nothing is refused
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberExchange : public DialogFixture, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberExchange, TakesNumbersUpToTheFirstRefusedBox) {
    const NumberCase& c = GetParam();
    // A start sector of 99 is shown first, so a refused case can show that the member kept it.
    dialog.m_rootfsStartSector = 99;
    ASSERT_TRUE(dialog.UpdateData(FALSE));
    Type(dialog, IDC_BOOTLOADER_PART_SIZE, c.bootloader);
    Type(dialog, IDC_KERNEL_PART_SIZE, c.kernel);
    Type(dialog, IDC_ROOTFS_PART_SIZE, c.rootfs);
    Type(dialog, IDC_ROOTFS_START_SECTOR, c.start);
    // The progress box comes after every number box and the path box before them. On refusal, the
    // path is still taken and the progress is not.
    Type(dialog, IDC_PROGRESS, "typed");
    Type(dialog, IDC_BOOTLOADER_PATH, "/images/u-boot.bin");

    EXPECT_EQ(dialog.UpdateData(TRUE), c.result);

    EXPECT_EQ(dialog.m_bootloaderPartSize, c.expected[0]);
    EXPECT_EQ(dialog.m_kernelPartSize, c.expected[1]);
    EXPECT_EQ(dialog.m_rootfsPartSize, c.expected[2]);
    EXPECT_EQ(dialog.m_rootfsStartSector, c.expected[3]);
    // The path comes before every number box, the progress after them all.
    EXPECT_EQ(dialog.m_bootloaderPath, u"/images/u-boot.bin");
    EXPECT_EQ(dialog.m_progress, c.result ? u"typed" : u"");

    if (c.refusedBox == 0) {
        EXPECT_TRUE(boxes.calls.empty());
        return;
    }
    // Each refusal gives exactly one box: the integer prompt, an exclamation icon, and the
    // application's title as its caption.
    ASSERT_EQ(boxes.calls.size(), 1u);
    EXPECT_EQ(boxes.calls[0].text, u"Enter a positive integer.");
    EXPECT_EQ(boxes.calls[0].style, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_FALSE(boxes.calls[0].caption.empty());
    EXPECT_EQ(boxes.calls[0].caption, platform::classlib::AppTitle());
    auto* refused = dialog.Control<QLineEdit>(c.refusedBox);
    // For a hidden box the message is still checked, but focus and selection are not.
    if (!refused->isVisible())
        return;  // a hidden box cannot take the focus
    EXPECT_EQ(QApplication::focusWidget(), refused);
    // The refused box gets the focus with all its text selected, from position 0 when it is not
    // empty.
    EXPECT_EQ(refused->selectedText(), refused->text());
    if (!refused->text().isEmpty()) {
        EXPECT_EQ(refused->selectionStart(), 0);
    }
}

// With 62 blanks the 5 is read, and with 63 it is refused: only the first 63 characters of a box
// count.
const QString k63Blanks(63, u' ');

// Blanks, tabs, a plus sign and leading zeros are taken, and letters after the digits are ignored
// ("12abc" gives 12). A minus, even "  -0", is refused. So is anything over 4294967295, including
// "99999999999kb", whose letters do not save it.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberExchange,
    ::testing::Values(
        NumberCase{"AllNumbers", "1", "2", "3", "4", TRUE, {1, 2, 3, 4}, 0},
        NumberCase{"TrailingLettersIgnored", "12abc", "2", "3", "4", TRUE, {12, 2, 3, 4}, 0},
        NumberCase{"LeadingBlanksSkipped", "  7", "\t8", "3", "4", TRUE, {7, 8, 3, 4}, 0},
        NumberCase{"LargestValue", "4294967295", "0", "3", "4", TRUE, {4294967295u, 0, 3, 4}, 0},
        NumberCase{"NumberWithinFirst63Characters", "1", "2", "3", QString(62, u' ') + "5", TRUE, {1, 2, 3, 5}, 0},
        NumberCase{"NumberPastFirst63Characters", "1", "2", "3", k63Blanks + "5", FALSE, {1, 2, 3, 99}, IDC_ROOTFS_START_SECTOR},
        NumberCase{"LettersOnlyRefusedFirstBox", "abc", "2", "3", "4", FALSE, {512, 4, 8, 99}, IDC_BOOTLOADER_PART_SIZE},
        NumberCase{"EmptyRefusedSecondBox", "1", "", "3", "4", FALSE, {1, 4, 8, 99}, IDC_KERNEL_PART_SIZE},
        NumberCase{"FirstRefusedBoxStopsTheExchange", "x", "y", "3", "4", FALSE, {512, 4, 8, 99}, IDC_BOOTLOADER_PART_SIZE},
        NumberCase{"HiddenBoxRefusedToo", "1", "2", "-", "4", FALSE, {1, 2, 8, 99}, IDC_ROOTFS_PART_SIZE},
        NumberCase{"PlusSignTaken", "+5", "2", "3", "4", TRUE, {5, 2, 3, 4}, 0},
        NumberCase{"LeadingZerosTaken", "1", "0000000000004294967295", "3", "4", TRUE, {1, 4294967295u, 3, 4}, 0},
        NumberCase{"MinusOneRefused", "1", "-1", "3", "4", FALSE, {1, 4, 8, 99}, IDC_KERNEL_PART_SIZE},
        NumberCase{"MinusAfterBlanksRefused", "1", "2", "3", "  -0", FALSE, {1, 2, 3, 99}, IDC_ROOTFS_START_SECTOR},
        NumberCase{"OneOverTheLargestRefused", "4294967296", "2", "3", "4", FALSE, {512, 4, 8, 99}, IDC_BOOTLOADER_PART_SIZE},
        NumberCase{"TwentyDigitsRefused", "1", "2", "3", "18446744073709551617", FALSE, {1, 2, 3, 99}, IDC_ROOTFS_START_SECTOR},
        NumberCase{"TooLargeWithLettersAfterRefused", "1", "99999999999kb", "3", "4", FALSE, {1, 4, 8, 99}, IDC_KERNEL_PART_SIZE}),
    [](const ::testing::TestParamInfo<NumberCase>& p) { return std::string(p.param.name); });

// The first exchange binds the control objects to their boxes. A later exchange does not rebind
// one that was attached to another box by hand.
TEST_F(Exchange, ControlObjectsAttachOnFirstExchangeOnly) {
    QWidget* drive = dialog.m_cbDrive.GetWidget();
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(drive, dialog.Window()->Control(IDC_DRIVE));
    EXPECT_EQ(dialog.m_editProgress.GetWidget(), dialog.Window()->Control(IDC_PROGRESS));
    // Rebound elsewhere by hand, a later exchange leaves it there.
    dialog.m_cbDrive.Attach(dialog.Window()->Control(IDC_SRAM_SIZE));
    ASSERT_TRUE(dialog.UpdateData(TRUE));
    EXPECT_EQ(dialog.m_cbDrive.GetWidget(), dialog.Window()->Control(IDC_SRAM_SIZE));
}

} // namespace
} // namespace classlib_test
