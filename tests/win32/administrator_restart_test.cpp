// The restart as administrator on the recording stand-in of the system's
// calls (recording_system.h): the first program, started without the
// rights, saves its settings and its card P (disk 2, 16 MiB, serial
// CARD-0001) in a file of its own; the new program, started with them,
// chooses P again only when P still names that card, and deletes no file
// but one the first program made for it.
#include "recording_system.h"
#include "platform/classlib/modal_answers.h"
#include "platform/storage/access_notes.h"
#include "platform/text/wide_format.h"
#include "ui/VEXODlg.h"
#include "ui/administrator_restart.h"
#include "ui/win32/restart_card.h"
#include "ui/win32/restart_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <regex>

namespace {

namespace fs = std::filesystem;

constexpr char16_t kBootloader[] = u"C:\\images\\u-boot.bin";
constexpr int kItemOfP = 'P' - 'D';  // the drive list holds D to Z

const std::u16string kCardGone =
    u"P: is not known to be the card that was chosen before Strovane started again as administrator (the card may "
    u"have been taken out, swapped or given another letter): no drive is chosen. Choose the card's drive "
    u"again.|NOTICE";

std::u16string NotKept(const fs::path& path) {
    return u"Strovane was started with the settings file \"" + path.u16string() +
           u"\", which it did not keep for its own restart as administrator: the settings were neither loaded nor "
           u"deleted.|NOTICE";
}

std::vector<std::uint8_t> AllBytes(const fs::path& path) {
    return ReadFileBytes(path, 0, static_cast<std::size_t>(fs::file_size(path)));
}

// A file's bytes; nullopt for anything but a file.
std::optional<std::vector<std::uint8_t>> Contents(const fs::path& path) {
    return fs::is_regular_file(path) ? std::optional(AllBytes(path)) : std::nullopt;
}

// A restart folder's name with a token of the first program's form.
fs::path RestartFolder(const std::string& token) {
    return fs::temp_directory_path() / ("strovane-restart-" + token);
}

class AdministratorRestartTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        InitCommonControlsEx(&init);
    }
    void SetUp() override {
        InstallFreshSystem();
        platform::classlib::SetMessageBoxHook([this](const platform::classlib::MessageBoxCall& call) {
            boxes.push_back(call.text + u"|" + call.caption);
            return IDNO;
        });
    }
    // A machine as the stand-in starts: each case of a table begins on one.
    void InstallFreshSystem() {
        auto system = std::make_unique<recording::RecordingSystem>();
        calls = system.get();
        recording::Install(std::move(system));
        boxes.clear();
    }
    void TearDown() override {
        platform::classlib::SetMessageBoxHook(nullptr);
        recording::Install(nullptr);
        platform::storage::TakeRightsRefusal();
        std::error_code ignored;
        for (const fs::path& made : leftovers)
            fs::remove_all(made, ignored);
    }

    // The first program, started without the rights: the operator chooses
    // P, whose drive check is refused and offers the restart (No here), and
    // the settings and card are saved as Yes saves them.
    fs::path SaveAsTheFirstProgram() {
        calls->elevated = false;
        CVEXODlg first;
        EXPECT_TRUE(first.Create(IDD_VEXO_DIALOG));
        first.m_strBootloaderPath = kBootloader;
        const HWND list = GetDlgItem(first.GetSafeHwnd(), IDC_DRIVE);
        SendMessageW(list, CB_SETCURSEL, kItemOfP, 0);
        SendMessageW(first.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(IDC_DRIVE, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list));
        EXPECT_FALSE(boxes.empty()) << "the drive check was refused";
        const std::optional<platform::process::NewRestartFile> made = ui::SaveRestartSettings(first);
        EXPECT_TRUE(made);
        boxes.clear();
        calls->elevated = true;
        if (!made)
            return {};
        leftovers.push_back(fs::path(made->Path()).parent_path());
        return fs::path(made->Path());
    }

    // The new program, started with the rights and the file named on its
    // command line.
    void StartAgain(CVEXODlg& again, const fs::path& file) {
        std::size_t at = 1;
        ASSERT_TRUE(ui::TakeRestartSettings({"strovane", "--restart-settings", platform::text::ToUtf8(file.u16string())},
                                            &at));
        ASSERT_TRUE(again.Create(IDD_VEXO_DIALOG));
    }

    recording::RecordingSystem* calls = nullptr;
    std::vector<std::u16string> boxes;
    std::vector<fs::path> leftovers;
};

TEST_F(AdministratorRestartTest, TheNewProgramChoosesTheSameCardAgain) {
    const fs::path file = SaveAsTheFirstProgram();
    CVEXODlg again;
    StartAgain(again, file);
    EXPECT_TRUE(boxes.empty()) << platform::text::ToUtf8(boxes.front());
    EXPECT_EQ(again.m_cbDrive.GetCurSel(), kItemOfP);
    EXPECT_EQ(again.m_nDiskNumber, 2);
    EXPECT_FALSE(again.m_strDriveSize.IsEmpty()) << "the drive check sized the card, with the rights";
    EXPECT_EQ(again.m_strBootloaderPath.Str(), kBootloader);
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

// Whatever changed about P between the two programs, or could not be told
// before the restart, the new program chooses no drive and says why; the
// settings are loaded all the same, and the file goes.
TEST_F(AdministratorRestartTest, TheNewProgramChoosesNoDriveWhenTheLetterMayNameAnotherCard) {
    using Change = std::function<void(recording::RecordingSystem&)>;
    const Change nothing = [](recording::RecordingSystem&) {};
    struct Case {
        const char* what;
        Change beforeSaving, afterSaving;
    };
    const Case cases[] = {
        {"another card of the same size in the reader", nothing,
         [](recording::RecordingSystem& system) { system.disks[2].serial = "CARD-0002"; }},
        {"a card of another size", nothing,
         [](recording::RecordingSystem& system) { system.disks[2].sizeBytes = 32 * recording::kMiB; }},
        {"the letter given to a disk of another number", nothing,
         [](recording::RecordingSystem& system) {
             system.disks[3] = system.disks[2];
             system.disks[3].file = TempFile("recorded_twin_disk.img");
             WriteFileBytes(system.disks[3].file, {});
             system.VolumeNamed("A").extents.front().diskNumber = 3;
         }},
        {"the letter taken away", nothing,
         [](recording::RecordingSystem& system) { system.VolumeNamed("A").letter = 0; }},
        {"the card taken out of the reader", nothing,
         [](recording::RecordingSystem& system) { system.VolumeNamed("A").openError = ERROR_NOT_READY; }},
        {"the card not told before the restart",
         [](recording::RecordingSystem& system) { system.disks[2].numberKnown = false; },
         [](recording::RecordingSystem& system) { system.disks[2].numberKnown = true; }},
    };
    for (const Case& change : cases) {
        SCOPED_TRACE(change.what);
        InstallFreshSystem();
        change.beforeSaving(*calls);
        const fs::path file = SaveAsTheFirstProgram();
        change.afterSaving(*calls);
        CVEXODlg again;
        StartAgain(again, file);
        EXPECT_EQ(boxes, (std::vector<std::u16string>{u"Choose SDMMC card drive|ERROR", kCardGone}));
        EXPECT_EQ(again.m_cbDrive.GetCurSel(), CB_ERR);
        EXPECT_EQ(again.m_strBootloaderPath.Str(), kBootloader);
        EXPECT_FALSE(fs::exists(file.parent_path()));
    }
}

// A file the first program did not make for the restart, named on the new
// program's command line, is neither loaded nor written nor deleted, nor is
// any file it shares its bytes with.
TEST_F(AdministratorRestartTest, AFileThatIsNotTheRestartsOwnIsNeitherLoadedNorDeleted) {
    const std::string otherToken = "0123456789abcdef0123456789abcdef";
    struct Case {
        const char* what;
        // The path to name, made from the first program's own file.
        std::function<fs::path(const fs::path& own, std::vector<fs::path>& made)> make;
    };
    const Case cases[] = {
        {"a settings file of the operator's",
         [](const fs::path& own, std::vector<fs::path>& made) {
             made.push_back(TempFile("operator.dat"));
             fs::copy_file(own, made.back(), fs::copy_options::overwrite_existing);
             return made.back();
         }},
        {"the restart's file under another name in its folder",
         [](const fs::path& own, std::vector<fs::path>&) {
             const fs::path other = own.parent_path() / "other.dat";
             fs::copy_file(own, other, fs::copy_options::overwrite_existing);
             return other;
         }},
        {"the restart's file copied into the folder of another token",
         [&](const fs::path& own, std::vector<fs::path>& made) {
             made.push_back(RestartFolder(otherToken));
             fs::create_directory(made.back());
             fs::copy_file(own, made.back() / "settings.dat", fs::copy_options::overwrite_existing);
             return made.back() / "settings.dat";
         }},
        {"another name of a file elsewhere, with the token of its folder",
         [&](const fs::path& own, std::vector<fs::path>& made) {
             std::vector<std::uint8_t> bytes = AllBytes(own);
             std::copy(otherToken.begin(), otherToken.end(), bytes.end() - 32);
             made.push_back(TempFile("linked.dat"));
             WriteFileBytes(made.back(), bytes);
             made.push_back(RestartFolder(otherToken));
             fs::create_directory(made.back());
             EXPECT_TRUE(CreateHardLinkW((made.back() / "settings.dat").c_str(), made.front().c_str(), nullptr));
             return made.back() / "settings.dat";
         }},
        {"the restart's own file, named relative to the current folder",
         [](const fs::path& own, std::vector<fs::path>&) {
             fs::current_path(own.parent_path().parent_path());
             return own.parent_path().filename() / own.filename();
         }},
    };
    const fs::path startingFolder = fs::current_path();
    for (const Case& foreign : cases) {
        SCOPED_TRACE(foreign.what);
        InstallFreshSystem();
        const fs::path own = SaveAsTheFirstProgram();
        std::vector<fs::path> made;
        const fs::path named = foreign.make(own, made);
        std::vector<fs::path> files = {own, named};
        files.insert(files.end(), made.begin(), made.end());
        std::vector<std::optional<std::vector<std::uint8_t>>> before;
        for (const fs::path& path : files)
            before.push_back(Contents(path));
        CVEXODlg again;
        StartAgain(again, named);
        EXPECT_EQ(boxes, std::vector<std::u16string>{NotKept(named)});
        EXPECT_NE(again.m_strBootloaderPath.Str(), kBootloader);
        for (std::size_t i = 0; i < files.size(); ++i)
            EXPECT_EQ(Contents(files[i]), before[i]) << files[i].string();
        fs::current_path(startingFolder);
        for (const fs::path& path : made)
            fs::remove_all(path);
    }
}

// The restart's own file whose card no longer reads as the first program
// wrote it: nothing is loaded (its drive could not be checked), the
// operator is told, and the file goes.
TEST_F(AdministratorRestartTest, ARestartFileWhoseCardCannotBeReadIsDeletedUnloaded) {
    const fs::path file = SaveAsTheFirstProgram();
    std::vector<std::uint8_t> bytes = AllBytes(file);
    ASSERT_EQ(std::string(bytes.begin() + 2048, bytes.begin() + 2054), "card P");
    bytes[2053] = '?';
    WriteFileBytes(file, bytes);
    CVEXODlg again;
    StartAgain(again, file);
    EXPECT_EQ(boxes, std::vector<std::u16string>{u"The settings kept for the restart as administrator could not be "
                                                 u"read: they were not loaded.|NOTICE"});
    EXPECT_NE(again.m_strBootloaderPath.Str(), kBootloader);
    EXPECT_FALSE(fs::exists(file.parent_path()));
}

// Each restart has a folder of its own under the temporary folder, named
// with a fresh token that also ends the file; a restart that did not
// happen takes its folder away.
TEST_F(AdministratorRestartTest, EachRestartHasAFolderOfItsOwn) {
    const fs::path first = SaveAsTheFirstProgram();
    const fs::path second = SaveAsTheFirstProgram();
    EXPECT_NE(first.parent_path(), second.parent_path());
    const std::regex folderName("strovane-restart-([0-9a-f]{32})");
    for (const fs::path& file : {first, second}) {
        SCOPED_TRACE(file.string());
        std::smatch token;
        const std::string folder = file.parent_path().filename().string();
        ASSERT_TRUE(std::regex_match(folder, token, folderName));
        EXPECT_EQ(file.parent_path(), fs::temp_directory_path() / folder);
        EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);
        const std::vector<std::uint8_t> bytes = AllBytes(file);
        EXPECT_EQ(std::string(bytes.end() - 32, bytes.end()), token[1].str());
    }

    CVEXODlg dialog;
    ASSERT_TRUE(dialog.Create(IDD_VEXO_DIALOG));
    std::optional<platform::process::NewRestartFile> refused = ui::SaveRestartSettings(dialog);
    ASSERT_TRUE(refused);
    const fs::path folder = fs::path(refused->Path()).parent_path();
    ASSERT_TRUE(fs::exists(folder));
    refused->Remove();
    EXPECT_FALSE(fs::exists(folder));
}

// The card's record reads back as it was written, whatever bytes a disk
// gives as its serial number; any other text is no record.
TEST(RestartCard, ReadsBackWhatWasWrittenAndNothingElse) {
    using platform::storage::DiskIdentity;
    const ui::RestartCard written[] = {
        {'P', DiskIdentity{2, 16 * recording::kMiB, "CARD-0001"}},
        {'Z', DiskIdentity{4294967295u, 18446744073709551615ull, ""}},
        {'D', DiskIdentity{7, 512, std::string("a b\nc\xff\0d", 8)}},
        {'E', std::nullopt},
        {0, std::nullopt},
    };
    for (const ui::RestartCard& card : written) {
        const std::string text = ui::FormatRestartCard(card);
        SCOPED_TRACE(text);
        EXPECT_EQ(ui::ParseRestartCard(text), card);
    }
    const char* const notRecords[] = {
        "",
        "card P",
        "card p\n",
        "card C\n",
        "card PQ\n",
        "card\n",
        "drive P\n",
        "card none\ndisk 2\n",
        "card P\ndisk 2\n",
        "card P\ndisk 2\nsize 512\n",
        "card P\ndisk x\nsize 512\nserial \n",
        "card P\ndisk 4294967296\nsize 512\nserial \n",
        "card P\ndisk 2\nsize -1\nserial \n",
        "card P\ndisk 2\nsize 512\nserial 4\n",
        "card P\ndisk 2\nsize 512\nserial zz\n",
        "card P\nsize 512\ndisk 2\nserial \n",
        "card P\ndisk 2\nsize 512\nserial \nmore\n",
    };
    for (const char* text : notRecords) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ui::ParseRestartCard(text), std::nullopt);
    }
}

} // namespace
