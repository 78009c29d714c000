// Run by the disk-service tests as the test user: the real main dialog,
// offscreen, in front of the card named by STROVANE_TEST_DEVICE. The
// operator's way: the card's letter typed into the drive list, the images
// browsed, the start sector typed, START pressed; the run must end with
// "Fusing image done" and nothing else. With STROVANE_TEST_MOUNT_POINT, the
// window first asks whether the desktop's mount there may go, and the
// question is answered as STROVANE_TEST_UNMOUNT says ("yes" or "no"); "no"
// ends the run with nothing more shown. Or, where polkit refuses the card,
// its pick after another card's: the check's message, then why. Not a test
// of its own: without its variables it skips.
#include "platform/storage/drives.h"
#include "ui/access_reasons.h"
#include "ui/dialog_fixture.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace {

// The letter the dialog's list gives the device: "E:  /dev/loop3  disk 2 ...".
QString LetterOf(const QString& device) {
    for (const std::string& line : platform::storage::DescribeDrives()) {
        const QString text = QString::fromStdString(line);
        if (text.section("  ", 1, 1) == device)
            return text.left(1);
    }
    return {};
}

// Picks letter in the list with the arrow key from its neighbour, so that
// only that letter is checked (a check opens the disk it names).
void PickWithArrowKey(QComboBox* drives, const QString& letter) {
    const int item = drives->findText(letter);
    ASSERT_GE(item, 0) << letter.toStdString();
    drives->setFocus();
    drives->setCurrentIndex(item == 0 ? 1 : item - 1);
    QTest::keyClick(drives, item == 0 ? Qt::Key_Up : Qt::Key_Down);
    QCoreApplication::processEvents();
    ASSERT_EQ(drives->currentText(), letter);
}

TEST_F(DialogTest, StartFusesTheCard) {
    const QString device = qEnvironmentVariable("STROVANE_TEST_DEVICE");
    if (device.isEmpty())
        GTEST_SKIP() << "run by udisks_desktop_user_test as the test user";
    const QString letter = LetterOf(device);
    ASSERT_FALSE(letter.isEmpty()) << device.toStdString() << " has no letter";

    WithDialog([&] {
        PickWithArrowKey(Combo(IDC_DRIVE), letter);
        EXPECT_EQ(Edit(IDC_DRIVE_SIZE)->text(), "131072 sectors");
        const std::pair<int, const char*> browsed[] = {{IDC_BROWSE_BOOTLOADER, "STROVANE_TEST_BOOTLOADER"},
                                                       {IDC_BROWSE_KERNEL, "STROVANE_TEST_KERNEL"},
                                                       {IDC_BROWSE_ROOTFS, "STROVANE_TEST_ROOTFS"}};
        for (const auto& [button, variable] : browsed) {
            fileDialogAnswer = {IDOK, qEnvironmentVariable(variable).toStdU16String()};
            Button(button)->click();
        }
        Type(IDC_ROOTFS_START_SECTOR, qEnvironmentVariable("STROVANE_TEST_START_SECTOR"));
        FocusOn(IDC_START);
        ASSERT_EQ(BoxTexts(), std::vector<std::u16string>{});

        const QString mountPoint = qEnvironmentVariable("STROVANE_TEST_MOUNT_POINT");
        const bool yes = qEnvironmentVariable("STROVANE_TEST_UNMOUNT") != "no";
        yesNoAnswer = yes ? IDYES : IDNO;

        Button(IDC_START)->click();

        std::vector<std::u16string> expected;
        if (!mountPoint.isEmpty())
            expected.push_back((QStringLiteral("The card's file system at ") + mountPoint +
                                QStringLiteral(" will be unmounted before it is written. Go on?"))
                                   .toStdU16String());
        if (yes)
            expected.push_back(u"Fusing image done");
        EXPECT_EQ(BoxTexts(), expected);
    });
}

TEST_F(DialogTest, ARefusedPickSaysWhyAndShowsNoSize) {
    const QString device = qEnvironmentVariable("STROVANE_TEST_DEVICE");
    if (device.isEmpty())
        GTEST_SKIP() << "run by udisks_desktop_user_test as the test user";
    const QString letter = LetterOf(device);
    ASSERT_FALSE(letter.isEmpty()) << device.toStdString() << " has no letter";
    // Another card first, an image file the user may open, so that the
    // size box shows a size before the refused pick.
    QTemporaryDir folder;
    QFile other(folder.filePath("other.img"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly) && other.resize(64 << 20));
    other.close();
    const char otherLetter = letter == "Z" ? 'Y' : 'Z';
    ASSERT_EQ(platform::storage::AddImageDrive(otherLetter, other.fileName().toStdString()), "");
    const AccessReasonsToDialog reasons(*dlg);

    WithDialog([&] {
        PickWithArrowKey(Combo(IDC_DRIVE), QString(QChar(otherLetter)));
        ASSERT_EQ(Edit(IDC_DRIVE_SIZE)->text(), "131072 sectors");
        PickWithArrowKey(Combo(IDC_DRIVE), letter);

        ASSERT_EQ(boxes.size(), 2u) << Utf8(BoxTexts().empty() ? u"" : BoxTexts()[0]);
        EXPECT_EQ(boxes[0].caption, u"ERROR");
        EXPECT_EQ(Utf8(boxes[0].text), "Can not get whole sector size");
        EXPECT_EQ(boxes[1].caption, u"NOTICE");
        EXPECT_EQ(Utf8(boxes[1].text), "not allowed to open " + device.toStdString() +
                                           ": Not authorized to perform operation "
                                           "(org.freedesktop.UDisks2.Error.NotAuthorizedCanObtain)");
        EXPECT_EQ(Edit(IDC_DRIVE_SIZE)->text(), "");
    });
}

} // namespace
