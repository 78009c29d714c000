// The drive check on a fake machine: for every letter, what CheckDrive says
// and what it leaves in the dialog's members and in the Drive Size box.
#include "device/drive_list_tips.h"
#include "platform/classlib/combo_item_tooltips.h"
#include "platform/storage/card_session.h"
#include "platform/storage/linux/disk_namespace.h"
#include "platform/classlib/modal_answers.h"
#include "storage/machine_table.h"
#include "storage/storage_test_support.h"
#include "support/card_openers.h"
#include "ui/VEXODlg.h"

#include <gtest/gtest.h>

#include <QComboBox>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

// A run whose plan allows every byte, whose session the dialog's transfers
// go through for as long as it lasts.
struct DialogRun {
    explicit DialogRun(CVEXODlg& dialog) : dlg(dialog) { dlg.m_pCardSession = &run.session; }
    ~DialogRun() { dlg.m_pCardSession = nullptr; }
    DialogRun(const DialogRun&) = delete;
    DialogRun& operator=(const DialogRun&) = delete;
    CVEXODlg& dlg;
    storage_test::AnywhereRun run;
};

using platform::classlib::MessageBoxCall;

constexpr int kDriveSizeBox = 1006;
constexpr int kKernelPathBox = 1004;

struct BuiltMachine : fake::FakeSystem {
    BuiltMachine() { fake::BuildMachine(*this, "/srv/cards"); }
};

class DriveCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::classlib::SetMessageBoxHook([this](const MessageBoxCall& call) {
            boxes.push_back(call);
            return IDOK;
        });
        ASSERT_TRUE(dlg.Create(CVEXODlg::IDD));
    }
    void TearDown() override { platform::classlib::SetMessageBoxHook({}); }

    // Picks letter in the drive list (by program, as the tests need) and checks.
    int Check(char letter) {
        dlg.m_cbDrive.SetCurSel(letter - 'D');
        boxes.clear();
        return dlg.CheckDrive();
    }
    std::u16string BoxText(int id) {
        CString text;
        dlg.GetDlgItem(id)->GetWindowText(text);
        return text.Str();
    }

    BuiltMachine machine;
    fake::ScopedNamespace scope{machine.Root()};
    CVEXODlg dlg;
    std::vector<MessageBoxCall> boxes;
};

// What the previous, successful check leaves: drive L, disk 13, 1,000,000
// sectors. A check that finds no size leaves none: the previous card's is
// no longer shown or used.
constexpr int kPreviousDisk = 13;

TEST_F(DriveCheckTest, EveryLetterOfTheFakeMachine) {
    struct Case {
        char letter;
        std::u16string message;  // empty: the check passes
        int disk;
        DWORD sectors;
        std::u16string text;
    };
    const std::u16string tooLarge = u"This drive may not be a T-flash Storage";
    const std::u16string noDisk = u"Can't read physical drive name";
    const std::u16string noSize = u"Can not get whole sector size";
    std::vector<Case> cases = {
        {'D', u"", 1, 8388608, u"8388608 sectors"},              // exactly the limit
        {'E', tooLarge, 2, 8388609, u"8388609 sectors"},         // one sector over
        {'F', tooLarge, 3, 0xFFFFFFFFu, u"4294967296 sectors"},  // 2^32 sectors, shown in full
        {'G', noSize, 4, 0, u""},                                 // the disk cannot be opened: no size
        {'H', u"", 5, 7744512, u"7744512 sectors"},              // SD card, whole disk
        {'I', u"", 8, 7744512, u"7744512 sectors"},              // a partition: the whole disk's size
        {'J', u"", 8, 7744512, u"7744512 sectors"},              // mounted elsewhere: still a card
        {'K', noDisk, -1, 0, u""},                                // a volume over two disks
        {'L', u"", 13, 1000000, u"1000000 sectors"},             // two-digit disk number
    };
    for (char letter = 'M'; letter <= 'Z'; ++letter)
        cases.push_back({letter, noDisk, -1, 0, u""});

    for (const Case& c : cases) {
        ASSERT_EQ(Check('L'), 1);
        ASSERT_EQ(dlg.m_nDiskNumber, kPreviousDisk);

        const int result = Check(c.letter);
        SCOPED_TRACE(std::string("drive ") + c.letter);
        EXPECT_EQ(result, c.message.empty() ? 1 : 0);
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, c.message);
            EXPECT_EQ(boxes[0].caption, u"ERROR");
            EXPECT_EQ(boxes[0].style, MB_OK);
        }
        EXPECT_EQ(dlg.m_nDriveIndex, c.letter - 'A');
        EXPECT_EQ(dlg.m_nDiskNumber, c.disk);
        EXPECT_EQ(dlg.m_nTotalSectors, c.sectors);
        EXPECT_EQ(dlg.m_strDriveSize.Str(), c.text);
        EXPECT_EQ(BoxText(kDriveSizeBox), c.text);
    }
}

TEST_F(DriveCheckTest, WithoutASelectionNothingIsOpenedOrChanged) {
    ASSERT_EQ(Check('H'), 1);
    std::map<bool, int> opens;
    const test_support::OpenerInUse counting(test_support::CountingOpener(opens));
    dlg.m_cbDrive.SetCurSel(-1);
    boxes.clear();
    EXPECT_EQ(dlg.CheckDrive(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Choose SDMMC card drive");
    EXPECT_EQ(boxes[0].caption, u"ERROR");
    EXPECT_TRUE(opens.empty());
    EXPECT_EQ(dlg.m_nDriveIndex, 'H' - 'A');
    EXPECT_EQ(dlg.m_nDiskNumber, 5);
    EXPECT_EQ(dlg.m_nTotalSectors, 7744512u);
    EXPECT_EQ(BoxText(kDriveSizeBox), u"7744512 sectors");
}

TEST_F(DriveCheckTest, ASuccessfulSizeQueryShowsEveryMemberInTheControls) {
    dlg.m_strKernelPath = u"zImage-member";
    dlg.GetDlgItem(kKernelPathBox)->SetWindowText(u"typed but not taken");
    Check('K');  // fails before the size query: the typing stays
    EXPECT_EQ(BoxText(kKernelPathBox), u"typed but not taken");
    Check('H');
    EXPECT_EQ(BoxText(kKernelPathBox), u"zImage-member");
}

TEST_F(DriveCheckTest, PickingALetterRunsTheCheck) {
    dlg.m_cbDrive.SetCurSel('E' - 'D');
    boxes.clear();
    dlg.OnCbnSelchangeDrive();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"This drive may not be a T-flash Storage");
    EXPECT_EQ(dlg.m_nDiskNumber, 2);
}

TEST_F(DriveCheckTest, AnImageFileGivenALetterIsACardOfItsOwn) {
    const std::string image = machine.Root() + "/card.img";
    fake::MakeSparseFile(image, 3965190144ull);
    ASSERT_EQ(platform::storage::DiskNamespace::Current().AddImageDrive('N', image), "");
    EXPECT_EQ(Check('N'), 1);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dlg.m_nDiskNumber, 15);
    EXPECT_EQ(dlg.m_nTotalSectors, 7744512u);
    EXPECT_EQ(BoxText(kDriveSizeBox), u"7744512 sectors");
}

// An empty card reader answers the size query with 0: that is no card.
TEST_F(DriveCheckTest, ACardOfNoSectorsFailsTheSizeQuery) {
    const std::string image = machine.Root() + "/empty.img";
    fake::MakeSparseFile(image, 0);
    ASSERT_EQ(platform::storage::DiskNamespace::Current().AddImageDrive('N', image), "");
    EXPECT_EQ(Check('N'), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, u"Can not get whole sector size");
    EXPECT_EQ(BoxText(kDriveSizeBox), u"") << "no size was shown";
}

// The card written is the card checked: the run's session opens the card
// at the drive check, and every write of the run goes through that one
// open, so a file (or card) that has come to carry the checked one's name
// since is not written. Outside a run nothing is written at all.
TEST_F(DriveCheckTest, AWriteGoesOnlyToTheCardTheCheckFound) {
    const std::string image = machine.Root() + "/card.img";
    const std::string checked = machine.Root() + "/checked.img";
    const std::string other = machine.Root() + "/other.img";
    fake::MakeSparseFile(image, 65536ull * 512);
    fake::MakeSparseFile(other, 65536ull * 512);
    ASSERT_EQ(::link(image.c_str(), checked.c_str()), 0);  // the checked card, whatever its name becomes
    ASSERT_EQ(platform::storage::DiskNamespace::Current().AddImageDrive('N', image), "");
    static BYTE sector[512] = {1, 2, 3};
    {
        const DialogRun run(dlg);
        ASSERT_EQ(Check('N'), 1);
        ASSERT_EQ(std::rename(other.c_str(), image.c_str()), 0);  // another card in its place
        EXPECT_EQ(dlg.WriteSectors(100, 1, sector), 1);
    }
    EXPECT_EQ(storage_test::ReadBytes(image, 100 * 512, 3), std::vector<std::uint8_t>(3, 0));
    EXPECT_EQ(storage_test::ReadBytes(checked, 100 * 512, 3), (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(Check('N'), 1);
    EXPECT_EQ(dlg.WriteSectors(200, 1, sector), 0) << "a write outside any run";
    EXPECT_EQ(storage_test::ReadBytes(image, 200 * 512, 3), std::vector<std::uint8_t>(3, 0));
}

// For the length of a run the card's node is held with a BSD lock, the
// convention that keeps the system's device prober off a disk being
// rewritten; a card someone else holds so is not written.
TEST_F(DriveCheckTest, ARunHoldsTheCardWithABsdLock) {
    const std::string image = machine.Root() + "/card.img";
    fake::MakeSparseFile(image, 65536ull * 512);
    ASSERT_EQ(platform::storage::DiskNamespace::Current().AddImageDrive('N', image), "");
    ASSERT_EQ(Check('N'), 1);
    const int probe = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    static BYTE sector[512] = {7};
    {
        DialogRun hold(dlg);
        hold.run.session.Hold(dlg.m_nDiskNumber);
        EXPECT_NE(::flock(probe, LOCK_SH | LOCK_NB), 0) << "the card is not held";
        EXPECT_EQ(errno, EWOULDBLOCK);
        EXPECT_EQ(dlg.WriteSectors(100, 1, sector), 1);
    }
    EXPECT_EQ(::flock(probe, LOCK_SH | LOCK_NB), 0) << "the hold outlived the run";
    {
        DialogRun hold(dlg);
        hold.run.session.Hold(dlg.m_nDiskNumber);  // cannot take the card
        EXPECT_EQ(dlg.WriteSectors(200, 1, sector), 0);
    }
    ::close(probe);
    EXPECT_EQ(storage_test::ReadBytes(image, 200 * 512, 1), std::vector<std::uint8_t>(1, 0));
}

TEST_F(DriveCheckTest, TheDriveListNamesWhatStandsBehindEachLetter) {
    InstallDriveListTips();
    auto* list = qobject_cast<QComboBox*>(dlg.m_cbDrive.GetWidget());
    ASSERT_NE(list, nullptr);
    list->showPopup();
    list->hidePopup();
    platform::classlib::SetComboItemToolTipProvider({});
    auto tip = [&](char letter) { return list->itemData(letter - 'D', Qt::ToolTipRole).toString().toStdString(); };
    EXPECT_EQ(tip('H'), "H:  " + machine.Root() + "/dev/mmcblk0  disk 5  7744512 sectors  SL08G");
    EXPECT_EQ(tip('L'), "L:  " + machine.Root() + "/dev/sdh  disk 13  1000000 sectors  Kingston DataTraveler");
    EXPECT_EQ(tip('M'), "");
    EXPECT_EQ(list->itemText('H' - 'D').toStdString(), "H") << "the items themselves stay letters";
}

} // namespace
