// What the operator sees of the card access on Windows, with the system's
// calls replaced by the recording stand-in (recording_system.h): which
// letters are cards, the drive check of a disk of 4096-byte sectors, a run
// refused whole by a busy volume, and a card that opens only with the
// rights of an administrator.
#include "recording_system.h"
#include "run_images.h"
#include "platform/classlib/modal_answers.h"
#include "platform/classlib/system_error_text.h"
#include "platform/storage/access_notes.h"
#include "platform/storage/drives.h"
#include "platform/text/wide_format.h"
#include "ui/VEXODlg.h"
#include "ui/administrator_restart.h"
#include "ui/win32/restart_settings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class CardAccessTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&init);
    }
    void SetUp() override {
        auto system = std::make_unique<recording::RecordingSystem>();
        calls = system.get();
        recording::Install(std::move(system));
        platform::classlib::SetMessageBoxHook([this](const platform::classlib::MessageBoxCall& call) {
            boxes.push_back(call.text + u"|" + call.caption);
            return IDNO;
        });
    }
    void TearDown() override {
        platform::classlib::SetMessageBoxHook(nullptr);
        platform::storage::SetAccessNoteSink(nullptr);
        recording::Install(nullptr);
        platform::storage::TakeRightsRefusal();
    }
    // The operator picks drive P, the card's first volume, in the dialog.
    void PickTheCard() {
        ASSERT_TRUE(dialog.Create(IDD_VEXO_DIALOG));
        const HWND list = GetDlgItem(dialog.GetSafeHwnd(), IDC_DRIVE);
        SendMessageW(list, CB_SETCURSEL, 'P' - 'D', 0);
        SendMessageW(dialog.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_DRIVE, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
    }
    std::vector<std::u16string> CheckAgain() {
        boxes.clear();
        dialog.CheckDrive();
        return boxes;
    }

    recording::RecordingSystem* calls = nullptr;
    CVEXODlg dialog;
    std::vector<std::u16string> boxes;
};

// An empty slot of a card reader keeps its letter of a removable drive but
// has no volume to ask (ERROR_NOT_READY): it is no card, for --card all as
// for --list-drives and the drive list's tips.
TEST_F(CardAccessTest, AnEmptyReaderSlotIsNoCard) {
    calls->volumes.push_back({"T", 'T', DRIVE_REMOVABLE, {}, ERROR_NOT_READY, 0});
    calls->volumes.push_back({"U", 'U', DRIVE_REMOVABLE, {{3, 0, recording::kMiB}}, 0, 0});  // a disk of no size
    calls->disks[3].sizeBytes = 0;
    calls->disks[3].file = TempFile("recorded_disk3.img");
    WriteFileBytes(calls->disks[3].file, {});
    const std::vector<char> cards = platform::storage::CardLetters();
    for (const char letter : {'Q', 'T', 'U'})
        EXPECT_EQ(std::count(cards.begin(), cards.end(), letter), 0) << letter;
    EXPECT_EQ(std::count(cards.begin(), cards.end(), 'P'), 1) << "one letter for the card, its first";
    EXPECT_EQ(platform::storage::DescribeDrive('T'), "");
    EXPECT_EQ(platform::storage::DescribeDrive('U'), "");
    EXPECT_EQ(platform::storage::DescribeDrive('P'), "P:  \\\\.\\PhysicalDrive2  disk 2  32768 sectors");
    EXPECT_EQ(platform::storage::DescribeDrive('Q'), "Q:  \\\\.\\PhysicalDrive2  disk 2  32768 sectors");
}

// A 4Kn device takes none of the 512-byte transfers: refused before the run.
TEST_F(CardAccessTest, ADiskOfOtherThan512ByteSectorsIsRefusedAtTheDriveCheck) {
    PickTheCard();
    EXPECT_TRUE(boxes.empty()) << platform::text::ToUtf8(boxes.front());
    for (const DWORD bytesPerSector : {4096u, 2048u, 0u}) {
        SCOPED_TRACE(bytesPerSector);
        calls->disks[2].bytesPerSector = bytesPerSector;
        EXPECT_EQ(CheckAgain(), std::vector<std::u16string>{u"Can not get whole sector size|ERROR"});
    }
}

// START on a card of two volumes: the bootloader and the kernel land on Q:
// at the card's end, which the run reaches first, and the rootfs on P:,
// which it reaches second and which stays busy. The run is refused before
// its first write, with P: named and the system's reason, and the card is
// as it was: no BL1, BL2 or kernel on it.
TEST_F(CardAccessTest, ACardWhoseSecondVolumeRefusesItsLockGetsNothingWritten) {
    calls->VolumeNamed("A").lockRefusals = -1;
    const RunImages images;
    PickTheCard();
    ASSERT_TRUE(boxes.empty()) << platform::text::ToUtf8(boxes.front());
    const HWND window = dialog.GetSafeHwnd();
    SetDlgItemTextW(window, IDC_BOOTLOADER_PATH, images.bootloader.wstring().c_str());
    SetDlgItemTextW(window, IDC_KERNEL_PATH, images.kernel.wstring().c_str());
    SetDlgItemTextW(window, IDC_ROOTFS_PATH, images.rootfs.wstring().c_str());
    SetDlgItemTextW(window, IDC_ROOTFS_START_SECTOR, L"2048");
    SendMessageW(window, WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, IDC_START)));

    EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Can not write image file|ERROR",
                                                  u"The card's volume P:\\ is in use by another program (an Explorer "
                                                  u"window, the indexer or a virus scanner) and could not be locked (" +
                                                      platform::classlib::SystemErrorText(ERROR_ACCESS_DENIED) +
                                                      u", Error = 5); nothing was written|NOTICE"}));
    EXPECT_EQ(std::count(calls->log.begin(), calls->log.end(), "flush"), 0) << "a write reached the card";
    EXPECT_EQ(ReadFileBytes(calls->disks[2].file, 0, 16 * recording::kMiB),
              std::vector<std::uint8_t>(16 * recording::kMiB, 0));
}

// Started without the rights of an administrator: the dialog's message is
// followed by the offer to start again with them (answered No here); the
// command line, which has a place for lines, says how to go on instead.
TEST_F(CardAccessTest, WithoutAdministratorRightsTheOperatorIsToldHowToGoOn) {
    calls->elevated = false;
    PickTheCard();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], u"Can't read physical drive name|ERROR");
    EXPECT_EQ(boxes[1], u"Opening the card needs the rights of an administrator.\n\n"
                        u"Start Strovane again as administrator? The settings are kept.|Strovane");

    std::vector<std::string> lines;
    platform::storage::SetAccessNoteSink(
        [&](platform::storage::AccessNote, const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(CheckAgain(), std::vector<std::u16string>{u"Can't read physical drive name|ERROR"});
    EXPECT_EQ(lines, std::vector<std::string>{"not allowed to open \\\\?\\p:: run it from an administrator prompt"});
}

// Yes to the offer saves the dialog's settings for the new process, which
// loads them as its dialog opens and deletes the file and its folder. A
// path the settings file cannot carry comes back as "0", shown for the
// operator to choose again, and moves no later path out of its place.
TEST_F(CardAccessTest, ADialogStartedAgainAsAdministratorKeepsTheSettings) {
    ASSERT_TRUE(dialog.Create(IDD_VEXO_DIALOG));
    dialog.m_strBootloaderPath = u"C:\\images\\u-boot.bin";
    dialog.m_strKernelPath = u"C:\\my images\\zImage";
    dialog.m_strRootfsPath = u"C:\\images\\rootfs.img";
    dialog.m_nRootfsStartSector = 2048;
    const std::optional<platform::process::NewRestartFile> made = ui::SaveRestartSettings(dialog);
    ASSERT_TRUE(made);
    const std::filesystem::path file(made->Path());
    std::size_t at = 1;
    ASSERT_TRUE(ui::TakeRestartSettings({"strovane", "--restart-settings", platform::text::ToUtf8(made->Path())}, &at));
    EXPECT_EQ(at, 2u) << "the file is the option's";

    CVEXODlg again;
    ASSERT_TRUE(again.Create(IDD_VEXO_DIALOG));
    EXPECT_EQ(again.m_strBootloaderPath.Str(), u"C:\\images\\u-boot.bin");
    EXPECT_EQ(again.m_strKernelPath.Str(), u"0");
    EXPECT_EQ(again.m_strCramfsPath.Str(), u"0");
    EXPECT_EQ(again.m_strRootfsPath.Str(), u"C:\\images\\rootfs.img");
    EXPECT_EQ(again.m_nRootfsStartSector, 2048u);
    EXPECT_FALSE(std::filesystem::exists(file)) << "the file goes once it is loaded";
    EXPECT_FALSE(std::filesystem::exists(file.parent_path())) << "and its folder with it";
    EXPECT_EQ(dialog.m_strKernelPath.Str(), u"C:\\my images\\zImage") << "the first dialog keeps its paths";
}

} // namespace
