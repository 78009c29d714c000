// Save and Load on a created main dialog: the file dialogs and message boxes
// answered by hooks, drives D and F given to image files so that the drive
// check after loading finds a card.
#include "platform/storage/linux/disk_namespace.h"
#include "support/whole_file.h"
#include "platform/classlib/modal_answers.h"
#include "ui/VEXODlg.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::classlib::FileDialogAnswer;
using platform::classlib::FileDialogCall;
using platform::classlib::MessageBoxCall;

namespace {

// Filter both file dialogs must receive. It uses the usual description|pattern pairs and ends with
// a doubled bar, as in a CFileDialog filter.
constexpr const char16_t* kFilter = u"Image (*.dat)|*.dat|All(*.*)|*.*||";
// Text the example choices must save. It holds ten numbers in file order (drive, SRAM, eFuse,
// bootloader size and unit, kernel size and unit, rootfs size and unit, start sector), then four
// paths, each after one space. The empty cramfs path leaves two spaces between zImage and
// rootfs.img.
constexpr const char16_t* kExampleText =
    u"2 1 0 512 0 4 1 8 1 100 D:\\images\\boot.bin D:\\images\\zImage  D:\\images\\rootfs.img";

// Drive D: 32 MiB card, drive F: 16 MiB card.
constexpr std::uint64_t kDriveDBytes = 32u << 20;
// 16 << 20 = 16777216 bytes, so 32768 sectors of 512. Drive D gives 65536, so a loaded drive size
// shows which drive the check used.
constexpr std::uint64_t kDriveFBytes = 16u << 20;

using Bytes = std::vector<std::uint8_t>;

// Writes each code unit as two bytes, low byte first, with no byte-order mark and no terminator.
// For example, u"F" becomes 46 00, and n units become 2n bytes.
Bytes Utf16Le(std::u16string_view text) {
    Bytes bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return bytes;
}

// The text, little-endian, zero-filled to the file's 2048 bytes.
Bytes SettingsFile(std::u16string_view text) {
    Bytes bytes = Utf16Le(text);
    // Pads with zeros to 2048 bytes. A text over 1024 units would be cut here, which is why the
    // long-text tests cut to 1023 units themselves.
    bytes.resize(2048, 0);
    return bytes;
}

Bytes ReadAll(const fs::path& path) {
    return test_support::WholeFile<Bytes>(path.string());
}

void WriteAll(const fs::path& path, const Bytes& bytes) {
    // Truncating means a shorter content fully replaces an earlier, longer file, so no old bytes
    // are left after the new ones.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::u16string U16(const fs::path& path) { return path.u16string(); }

std::u16string Decimal(int value) {
    // Widening each char works because to_string yields only ASCII digits and a minus sign; for
    // example, -1 becomes u"-1".
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

// Whether this process still has path open.
bool IsOpen(const fs::path& path) {
    // Each entry in /proc/self/fd is a link to what that descriptor has open. The link text is
    // compared with path exactly as given, so path must be spelled as the kernel reports it.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The error_code overload skips an entry that cannot be read instead of throwing and
        // ending the scan.
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (!error && target == path)
            return true;
    }
    return false;
}

// Two image drives are attached once for the whole suite. For each test, hooks record every
// message box and file dialog, a fresh main dialog is created, and a per-test file name is chosen.
// Save and Load set the file dialog's answer before running the button handlers.
class SettingsDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Naming the folder after the process id keeps concurrent runs of the suite out of each
        // other's files.
        s_dir = fs::temp_directory_path() / ("strovane-settings-" + std::to_string(getpid()));
        fs::create_directories(s_dir);
        for (auto [letter, size] : {std::pair{'D', kDriveDBytes}, std::pair{'F', kDriveFBytes}}) {
            const fs::path image = s_dir / (std::string("card-") + letter + ".img");
            // Creates the file empty, then sizes it, so each card image is 32 or 16 MiB of zeros
            // without writing them.
            std::ofstream(image, std::ios::binary).close();
            fs::resize_file(image, size);
            // The test treats an empty string as success; any other text is the error, which the
            // assertion prints with the drive letter.
            const std::string error = platform::storage::DiskNamespace::Current().AddImageDrive(letter, image);
            ASSERT_EQ(error, "") << letter;
        }
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }

    // The names of the test folder's files that a save left behind half done.
    static std::vector<std::string> LeftOver() {
        // Only names starting with ".strovane-" count. The save tests expect this list to be empty
        // after every save, whether the save finished or not.
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(s_dir))
            if (entry.path().filename().string().starts_with(".strovane-"))
                names.push_back(entry.path().filename().string());
        return names;
    }

    void SetUp() override {
        // Installed before Create, so a box shown while the dialog is being created is recorded
        // too. Every box is answered with OK.
        platform::classlib::SetMessageBoxHook([this](const MessageBoxCall& call) {
            m_boxes.push_back(call);
            return IDOK;
        });
        // Records the call and returns whatever m_answer holds at the moment the dialog is shown,
        // so each test sets m_answer before clicking.
        platform::classlib::SetFileDialogHook([this](const FileDialogCall& call) {
            m_fileDialogs.push_back(call);
            return m_answer;
        });
        m_dlg = std::make_unique<CVEXODlg>();
        ASSERT_TRUE(m_dlg->Create(IDD_VEXO_DIALOG));
        // Naming the file after the test keeps tests from sharing one file. Removing it means each
        // test starts with no file there.
        m_file = s_dir / (::testing::UnitTest::GetInstance()->current_test_info()->name() + std::string(".dat"));
        fs::remove(m_file);
    }

    void TearDown() override {
        // The dialog is destroyed while the hooks still point at this fixture. Clearing them
        // afterwards stops a later test from reaching lambdas that capture a destroyed fixture.
        m_dlg.reset();
        platform::classlib::SetMessageBoxHook(nullptr);
        platform::classlib::SetFileDialogHook(nullptr);
    }

    void Save(const fs::path& path) {
        // Answers OK with the path, then calls the handler directly rather than through the
        // message map.
        m_answer = {IDOK, U16(path)};
        m_dlg->OnBnClickedSave();
    }
    void Load(const fs::path& path) {
        m_answer = {IDOK, U16(path)};
        m_dlg->OnBnClickedLoad();
    }

    // The example's choices: drive F, 8 KB, 1 KB, 512 KB, 4 MB, 8 MB, start 100.
    void ChooseExample() {
        // Drive index 2 is the one the load test expects to be checked as drive F's 16 MiB card.
        // Only selections, sizes and paths are set, not the members derived from the lists.
        CVEXODlg& d = *m_dlg;
        d.m_cbDrive.SetCurSel(2);
        d.m_cbSramSize.SetCurSel(1);
        d.m_cbEfuseSize.SetCurSel(0);
        d.m_cbBootloaderUnit.SetCurSel(0);
        d.m_cbKernelUnit.SetCurSel(1);
        d.m_cbRootfsUnit.SetCurSel(1);
        d.m_nBootloaderPartSize = 512;
        d.m_nKernelPartSize = 4;
        d.m_nRootfsPartSize = 8;
        d.m_nRootfsStartSector = 100;
        d.m_strBootloaderPath = u"D:\\images\\boot.bin";
        d.m_strKernelPath = u"D:\\images\\zImage";
        d.m_strCramfsPath = u"";
        d.m_strRootfsPath = u"D:\\images\\rootfs.img";
    }

    // Choices unlike anything a test file holds, to see what loading changes.
    void ChooseOther() {
        // Every value here differs from what any test file holds, so a member a load leaves alone
        // keeps a recognizable value. The derived members are set to values that do not match
        // these selections.
        CVEXODlg& d = *m_dlg;
        d.m_cbDrive.SetCurSel(1);
        d.m_cbSramSize.SetCurSel(3);
        d.m_cbEfuseSize.SetCurSel(1);
        d.m_cbBootloaderUnit.SetCurSel(1);
        d.m_cbKernelUnit.SetCurSel(0);
        d.m_cbRootfsUnit.SetCurSel(0);
        d.m_nBl1Size = 32768;
        d.m_nEfuseSize = 2048;
        d.m_nBootloaderUnit = 1048576;
        d.m_nKernelUnit = 1024;
        d.m_nRootfsUnit = 1024;
        d.m_nBootloaderPartSize = 7;
        d.m_nKernelPartSize = 9;
        d.m_nRootfsPartSize = 11;
        d.m_nRootfsStartSector = 13;
        d.m_strBootloaderPath = u"/o/a";
        d.m_strKernelPath = u"/o/b";
        d.m_strCramfsPath = u"/o/c";
        d.m_strRootfsPath = u"/o/d";
    }

    std::array<int, 6> Selections() const {
        const CVEXODlg& d = *m_dlg;
        // Selections are compared as one array, so a failure shows all six list positions
        // together.
        return {d.m_cbDrive.GetCurSel(),      d.m_cbSramSize.GetCurSel(),   d.m_cbEfuseSize.GetCurSel(),
                d.m_cbBootloaderUnit.GetCurSel(), d.m_cbKernelUnit.GetCurSel(), d.m_cbRootfsUnit.GetCurSel()};
    }
    std::array<DWORD, 9> Numbers() const {
        const CVEXODlg& d = *m_dlg;
        // Order: the four sizes, the start sector, then the five members derived from the SRAM,
        // eFuse and three unit lists.
        return {d.m_nBootloaderPartSize, d.m_nKernelPartSize, d.m_nRootfsPartSize,
                d.m_nRootfsStartSector,  d.m_nBl1Size,        d.m_nEfuseSize,
                d.m_nBootloaderUnit,     d.m_nKernelUnit,     d.m_nRootfsUnit};
    }
    std::array<std::u16string, 4> Paths() const {
        const CVEXODlg& d = *m_dlg;
        return {d.m_strBootloaderPath.Str(), d.m_strKernelPath.Str(), d.m_strCramfsPath.Str(),
                d.m_strRootfsPath.Str()};
    }
    std::u16string ControlText(int id) const {
        CString text;
        // Reads what the control shows, not the member, so a test can check that a load also
        // refreshed the controls.
        m_dlg->GetDlgItem(id)->GetWindowText(text);
        return text.Str();
    }

    static inline fs::path s_dir;
    std::unique_ptr<CVEXODlg> m_dlg;
    fs::path m_file;
    // Both Save and Load, and the tests that send clicks themselves, set this before the dialog is
    // shown.
    FileDialogAnswer m_answer;
    std::vector<MessageBoxCall> m_boxes;
    std::vector<FileDialogCall> m_fileDialogs;
};

TEST_F(SettingsDialogTest, SavesTheExampleByteForByteSilently) {
    ChooseExample();
    Save(m_file);

    // Compares all 2048 bytes, so the zero padding after the text is checked as well.
    EXPECT_EQ(ReadAll(m_file), SettingsFile(kExampleText));
    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(IsOpen(m_file));
    ASSERT_EQ(m_fileDialogs.size(), 1u);
    const FileDialogCall& call = m_fileDialogs[0];
    EXPECT_FALSE(call.open);
    EXPECT_EQ(call.defExt, u"dat");
    EXPECT_EQ(call.fileName, u"");
    // The default extension, empty file name and filter are checked as well.
    EXPECT_EQ(call.flags, 0u);  // no overwrite question
    EXPECT_EQ(call.filter, kFilter);
}

TEST_F(SettingsDialogTest, TheHiddenButtonsRunSaveAndLoad) {
    ChooseExample();
    m_answer = {IDOK, U16(m_file)};
    // Sends the click through WM_COMMAND, so the message map must route IDC_SAVE and IDC_LOAD to
    // their handlers.
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_SAVE, BN_CLICKED), 0);
    EXPECT_EQ(ReadAll(m_file), SettingsFile(kExampleText));

    ChooseOther();
    m_dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_LOAD, BN_CLICKED), 0);
    // Here 100 comes from the file; ChooseOther had set 13, so a value of 100 shows the load ran.
    EXPECT_EQ(m_dlg->m_nRootfsStartSector, 100u);
}

TEST_F(SettingsDialogTest, ExampleLoadsBackWithTheRootfsPathOneSlotUp) {
    ChooseExample();
    Save(m_file);
    ChooseOther();
    // The file has no field for this member, so the load must keep this value.
    m_dlg->m_nSdhcReserve = 1024;
    Load(m_file);

    EXPECT_EQ(Selections(), (std::array<int, 6>{2, 1, 0, 0, 1, 1}));
    // The last five values are those the test expects for list positions 1, 0, 0, 1, 1. For
    // example, SRAM item 1 gives 8192 and kernel unit item 1 gives 1048576.
    EXPECT_EQ(Numbers(), (std::array<DWORD, 9>{512, 4, 8, 100, 8192, 1024, 1024, 1048576, 1048576}));
    // The empty cramfs path was two spaces, which read as one separator.
    EXPECT_EQ(Paths(), (std::array<std::u16string, 4>{u"D:\\images\\boot.bin", u"D:\\images\\zImage",
                                                       u"D:\\images\\rootfs.img", u"0"}));
    EXPECT_EQ(m_dlg->m_nSdhcReserve, 1024u);  // not part of the file

    // The drive check ran for F and the controls show what was loaded.
    EXPECT_EQ(m_dlg->m_nTotalSectors, kDriveFBytes / 512);
    EXPECT_EQ(m_dlg->m_strDriveSize.Str(), u"32768 sectors");
    // The disk number must match the first extent of the volume the namespace reports for F.
    EXPECT_EQ(m_dlg->m_nDiskNumber, platform::storage::DiskNamespace::Current().FindVolume('F')->extents[0].diskNumber);
    EXPECT_EQ(ControlText(IDC_DRIVE_SIZE), u"32768 sectors");
    EXPECT_EQ(ControlText(IDC_BOOTLOADER_PART_SIZE), u"512");
    EXPECT_EQ(ControlText(IDC_ROOTFS_START_SECTOR), u"100");
    // The controls show the shifted paths too: the rootfs path sits in the cramfs field, and the
    // rootfs field shows "0".
    EXPECT_EQ(ControlText(IDC_CRAMFS_PATH), u"D:\\images\\rootfs.img");
    EXPECT_EQ(ControlText(IDC_ROOTFS_PATH), u"0");

    EXPECT_TRUE(m_boxes.empty());
    EXPECT_FALSE(IsOpen(m_file));
    ASSERT_EQ(m_fileDialogs.size(), 2u);
    // Index 0 is the save's dialog, and index 1 is the load's.
    const FileDialogCall& call = m_fileDialogs[1];
    EXPECT_TRUE(call.open);
    EXPECT_EQ(call.defExt, u"dat");
    EXPECT_EQ(call.fileName, u"");
    EXPECT_EQ(call.flags, OFN_FILEMUSTEXIST);
    EXPECT_EQ(call.filter, kFilter);
}

TEST_F(SettingsDialogTest, NoDriveIsSavedAsMinusOneAndLoadsAsNoSelection) {
    ChooseExample();
    // CB_ERR is -1, so "no selection" is saved as the number -1.
    m_dlg->m_cbDrive.SetCurSel(-1);
    Save(m_file);
    EXPECT_EQ(ReadAll(m_file),
              SettingsFile(u"-1 1 0 512 0 4 1 8 1 100 D:\\images\\boot.bin D:\\images\\zImage  D:\\images\\rootfs.img"));

    ChooseOther();
    Load(m_file);
    // Loading -1 leaves the list with no selection. It is not turned into the first item.
    EXPECT_EQ(m_dlg->m_cbDrive.GetCurSel(), CB_ERR);
    EXPECT_EQ(m_dlg->m_nRootfsStartSector, 100u);
    // The drive check's own message is the only one.
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].text, u"Choose SDMMC card drive");
    EXPECT_EQ(m_boxes[0].caption, u"ERROR");
    EXPECT_EQ(m_boxes[0].style, MB_OK);
    EXPECT_FALSE(IsOpen(m_file));
}

// Each path is written after one space, so four empty paths leave four spaces after "100". On
// load, only blanks follow, so every slot keeps its prepared "0".
TEST_F(SettingsDialogTest, AllPathsEmptyEndInFourSpacesAndLoadAsZero) {
    ChooseExample();
    m_dlg->m_strBootloaderPath = u"";
    m_dlg->m_strKernelPath = u"";
    m_dlg->m_strRootfsPath = u"";
    Save(m_file);
    EXPECT_EQ(ReadAll(m_file), SettingsFile(u"2 1 0 512 0 4 1 8 1 100    "));

    ChooseOther();
    Load(m_file);
    EXPECT_EQ(Paths(), (std::array<std::u16string, 4>{u"0", u"0", u"0", u"0"}));
}

TEST_F(SettingsDialogTest, LargestUnsignedValueTravelsAsMinusOne) {
    ChooseExample();
    // 4294967295 has the same 32 bits as -1, so it must be written as "-1" and still come back as
    // the unsigned value.
    m_dlg->m_nKernelPartSize = 4294967295u;
    Save(m_file);
    EXPECT_EQ(ReadAll(m_file),
              SettingsFile(u"2 1 0 512 0 -1 1 8 1 100 D:\\images\\boot.bin D:\\images\\zImage  D:\\images\\rootfs.img"));

    ChooseOther();
    Load(m_file);
    EXPECT_EQ(m_dlg->m_nKernelPartSize, 4294967295u);
    EXPECT_EQ(ControlText(IDC_KERNEL_PART_SIZE), u"4294967295");
}

TEST_F(SettingsDialogTest, UnreadableTextSelectsFirstItemsAndChecksDriveD) {
    // The three cases are an empty file, a full-size file starting with a letter, and a two-byte
    // file holding only a letter. None of them gives a readable first number.
    const Bytes files[] = {Bytes{}, SettingsFile(u"x 1 0 512 0 4 1 8 1 100 a b c d"), Utf16Le(u"F")};
    for (const Bytes& content : files) {
        WriteAll(m_file, content);
        ChooseOther();
        // Clearing the boxes each round means only this load's boxes are counted.
        m_boxes.clear();
        Load(m_file);
        EXPECT_EQ(Selections(), (std::array<int, 6>{0, 0, 0, 0, 0, 0})) << content.size();
        // Sizes unchanged; the derived members follow the first items.
        EXPECT_EQ(Numbers(), (std::array<DWORD, 9>{7, 9, 11, 13, 4096, 1024, 1024, 1024, 1024})) << content.size();
        EXPECT_EQ(Paths(), (std::array<std::u16string, 4>{u"0", u"0", u"0", u"0"}));
        // Selection 0 is drive D: 33554432 / 512 = 65536 sectors. The card is found, so no box is
        // shown.
        EXPECT_EQ(m_dlg->m_strDriveSize.Str(), u"65536 sectors");
        EXPECT_EQ(m_dlg->m_nTotalSectors, kDriveDBytes / 512);
        EXPECT_TRUE(m_boxes.empty());
    }
}

TEST_F(SettingsDialogTest, BytesAfterTheFirst2048AreIgnored) {
    // 1024 code units of text without a NUL, then more text in the file.
    std::u16string text = kExampleText;
    // Pads to exactly 1024 units with spaces, so the first 2048 bytes contain no NUL and the text
    // runs right up to the byte limit.
    text.resize(1024, u' ');
    Bytes content = Utf16Le(text);
    const Bytes extra = Utf16Le(u"X:\\extra 1 2 3");
    content.insert(content.end(), extra.begin(), extra.end());
    WriteAll(m_file, content);

    ChooseOther();
    Load(m_file);
    // "X:\\extra" would have been the fourth path if read. The rootfs slot keeps "0" because
    // reading ends at byte 2048.
    EXPECT_EQ(Paths(), (std::array<std::u16string, 4>{u"D:\\images\\boot.bin", u"D:\\images\\zImage",
                                                       u"D:\\images\\rootfs.img", u"0"}));
}

TEST_F(SettingsDialogTest, LongTextIsCutTo1023CodeUnits) {
    ChooseExample();
    // A path of 1203 units, far longer than both the file and a path slot.
    const std::u16string kernel = u"/k/" + std::u16string(1200, u'k');
    m_dlg->m_strKernelPath = kernel.c_str();
    Save(m_file);
    const std::u16string full = u"2 1 0 512 0 4 1 8 1 100 D:\\images\\boot.bin " + kernel;
    // 1023 units fill 2046 bytes, and the last two bytes stay zero.
    EXPECT_EQ(ReadAll(m_file), SettingsFile(full.substr(0, 1023)));

    // The cut path does not fit a 127-unit slot: passed over, it and the
    // slots after it keep "0".
    ChooseOther();
    Load(m_file);
    EXPECT_EQ(Paths(), (std::array<std::u16string, 4>{u"D:\\images\\boot.bin", u"0", u"0", u"0"}));
}

TEST_F(SettingsDialogTest, PathLongerThanASlotLeavesItsSlotAtZero) {
    // 127 units fit a slot, and 128 do not.
    const std::u16string fits = u"/" + std::u16string(126, u'f');
    const std::u16string tooLong = u"/" + std::u16string(127, u'l');
    WriteAll(m_file, SettingsFile(u"2 1 0 512 0 4 1 8 1 100 " + tooLong + u" " + fits + u" /c /r"));
    ChooseOther();
    Load(m_file);
    // The path that is too long leaves its slot at "0", but the next path still lands in the
    // kernel slot. Fields keep their positions, unlike the empty cramfs path, which shifts the
    // later paths up.
    EXPECT_EQ(Paths(), (std::array<std::u16string, 4>{u"0", fits, u"/c", u"/r"}));
}

TEST_F(SettingsDialogTest, SelectionOutsideItsListLeavesNoSelectionAndZero) {
    // The drive selection 2 is valid. The test expects SRAM 5, eFuse 2, bootloader unit 7, kernel
    // unit -1 and rootfs unit 2 to fall outside their lists.
    WriteAll(m_file, SettingsFile(u"2 5 2 512 7 4 -1 8 2 100 a b c d"));
    ChooseOther();
    Load(m_file);
    EXPECT_EQ(Selections(), (std::array<int, 6>{2, CB_ERR, CB_ERR, CB_ERR, CB_ERR, CB_ERR}));
    // The sizes and start sector are taken from the file. Each derived member of a list left with
    // no selection becomes 0.
    EXPECT_EQ(Numbers(), (std::array<DWORD, 9>{512, 4, 8, 100, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SettingsDialogTest, LoadedMembersAgreeWithWhatTheListHandlersStore) {
    // For each position from -1 to 5, the file puts that position in all five list fields, with
    // drive 0 and sizes 1. The dialog then runs each list's change handler. If the handlers store
    // anything different from what the load stored, the arrays differ, including for positions
    // outside the lists.
    for (int position = -1; position <= 5; ++position) {
        const std::u16string n = Decimal(position);
        WriteAll(m_file, SettingsFile(u"0 " + n + u" " + n + u" 1 " + n + u" 1 " + n + u" 1 " + n + u" 1"));
        ChooseOther();
        Load(m_file);
        const auto loaded = Numbers();
        m_dlg->OnCbnSelchangeSramSize();
        m_dlg->OnCbnSelchangeEfuseSize();
        m_dlg->OnCbnSelchangeBootloaderUnit();
        m_dlg->OnCbnSelchangeKernelUnit();
        m_dlg->OnCbnSelchangeRootfsUnit();
        EXPECT_EQ(Numbers(), loaded) << "position " << position;
    }
}

TEST_F(SettingsDialogTest, CancelledDialogsDoNothing) {
    ChooseOther();
    // Cancel comes with a real path, so a handler that ignored the answer and used the path anyway
    // would be caught.
    m_answer = {IDCANCEL, U16(m_file)};
    m_dlg->OnBnClickedSave();
    EXPECT_FALSE(fs::exists(m_file));

    // The file now exists with the example text, so a load that read it would set the start sector
    // to 100 and the drive selection to 2.
    WriteAll(m_file, SettingsFile(kExampleText));
    m_dlg->OnBnClickedLoad();
    EXPECT_EQ(m_dlg->m_nRootfsStartSector, 13u);
    EXPECT_EQ(m_dlg->m_cbDrive.GetCurSel(), 1);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SettingsDialogTest, FileThatCannotBeReadChangesNothing) {
    // No such file, and a directory (it may open, but reading fails). With
    // no drive selected, a drive check would show a box.
    const fs::path unreadable[] = {s_dir / "missing.dat", s_dir};
    for (const fs::path& path : unreadable) {
        ChooseOther();
        // With no drive selected, any drive check would show a box, so an empty box list shows no
        // check ran.
        m_dlg->m_cbDrive.SetCurSel(-1);
        const auto selections = Selections();
        const auto numbers = Numbers();
        Load(path);
        EXPECT_EQ(Selections(), selections) << path;
        EXPECT_EQ(Numbers(), numbers) << path;
        // The paths must stay ChooseOther's, not be reset to "0" as before a successful read.
        EXPECT_EQ(Paths(), (std::array<std::u16string, 4>{u"/o/a", u"/o/b", u"/o/c", u"/o/d"})) << path;
        EXPECT_TRUE(m_boxes.empty()) << path;
        EXPECT_FALSE(IsOpen(path)) << path;
    }
}

TEST_F(SettingsDialogTest, FailedSavesAreSilentAndCloseTheFile) {
    ChooseExample();
    // A file in a folder that does not exist cannot be created.
    Save(s_dir / "no-such-folder" / "x.dat");
    EXPECT_FALSE(fs::exists(s_dir / "no-such-folder"));
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SettingsDialogTest, WriteCutShortLeavesTheFileAsItWasAndClosesIt) {
    // A file-size limit of 1000 bytes stops the write part way: the file
    // saved before stays whole, or there stays none, and nothing half
    // written is left beside it.
    const std::optional<Bytes> table[] = {std::nullopt, SettingsFile(u"-1 0 0 1 0 1 0 1 0 0 /a /b /c /d")};
    for (const std::optional<Bytes>& before : table) {
        SCOPED_TRACE(before ? "over a saved file" : "where there was none");
        // Each round starts from a known state, whatever the previous round left behind.
        fs::remove(m_file);
        if (before)
            WriteAll(m_file, *before);
        ChooseExample();
        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // Going past RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process. Ignoring the
        // signal turns it into a failed write instead.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // 1000 bytes is less than the 2048 a save needs, so the write must stop partway.
        limited.rlim_cur = 1000;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
        Save(m_file);
        // The limit and handler are restored right after the save, so the checks below and later
        // tests can write files again.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);

        if (before)
            EXPECT_EQ(ReadAll(m_file), *before);
        else
            EXPECT_FALSE(fs::exists(m_file));
        EXPECT_EQ(LeftOver(), std::vector<std::string>{});
        EXPECT_FALSE(IsOpen(m_file));
        EXPECT_TRUE(m_boxes.empty());
    }
}

TEST_F(SettingsDialogTest, SaveWritesTheMembersNotUntakenTyping) {
    ChooseExample();
    // Typing into the controls without taking it into the members must not reach the file. The
    // expected bytes are still the example's 512 and kernel path.
    m_dlg->GetDlgItem(IDC_BOOTLOADER_PART_SIZE)->SetWindowText(u"999");
    m_dlg->GetDlgItem(IDC_KERNEL_PATH)->SetWindowText(u"/typed");
    Save(m_file);
    EXPECT_EQ(ReadAll(m_file), SettingsFile(kExampleText));
}

TEST_F(SettingsDialogTest, SavingReplacesAnExistingFileWithoutAQuestion) {
    // At 5000 bytes, longer than a settings file, any leftover tail after the new 2048 bytes would
    // show up in the comparison.
    WriteAll(m_file, Bytes(5000, 0x41));
    ChooseExample();
    Save(m_file);
    EXPECT_EQ(ReadAll(m_file), SettingsFile(kExampleText));
    EXPECT_TRUE(m_boxes.empty());
}

// A link planted at the chosen name could lead the write of a dialog run as
// root to any file: the link is replaced by the settings file, and what it
// led to is left as it was, or not made.
TEST_F(SettingsDialogTest, SaveReplacesASymbolicLinkInsteadOfWritingThroughIt) {
    const fs::path elsewhere = s_dir / "elsewhere.dat";
    const Bytes kept(100, 0x41);
    const struct {
        const char* name;
        bool leadsToAFile;
    } table[] = {{"a link to a file", true}, {"a link to nothing yet", false}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        fs::remove(m_file);
        fs::remove(elsewhere);
        if (c.leadsToAFile)
            WriteAll(elsewhere, kept);
        // The link at the chosen name points to elsewhere, and in the second case elsewhere does
        // not exist yet.
        fs::create_symlink(elsewhere, m_file);
        ChooseExample();
        Save(m_file);

        // symlink_status looks at the name itself, so this passes only if the link was replaced by
        // a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(m_file)));
        EXPECT_EQ(ReadAll(m_file), SettingsFile(kExampleText));
        if (c.leadsToAFile)
            EXPECT_EQ(ReadAll(elsewhere), kept);
        else
            EXPECT_FALSE(fs::exists(elsewhere));
        EXPECT_EQ(LeftOver(), std::vector<std::string>{});
        EXPECT_TRUE(m_boxes.empty());
    }
}

// Save writes nothing over what is not a settings file: a folder or a named
// pipe keeps its place, and an image the dialog names keeps its bytes, by
// its own name or another one.
TEST_F(SettingsDialogTest, SaveWritesNothingOverAFolderAPipeOrAnImageOfTheDialog) {
    const fs::path kernel = s_dir / "zImage";
    const fs::path kernelLink = s_dir / "zImage-link";
    // Kernel image content rewritten each round. Every case must leave these bytes as they were.
    const Bytes image(4096, 0x5A);
    const struct {
        const char* name;
        fs::path target;
        std::function<void()> plant;
        std::function<bool()> asItWas;
    } table[] = {
        {"a folder", m_file, [&] { fs::create_directory(m_file); },
         [&] { return fs::is_directory(fs::symlink_status(m_file)) && fs::is_empty(m_file); }},
        {"a named pipe", m_file, [&] { ASSERT_EQ(::mkfifo(m_file.c_str(), 0644), 0); },
         [&] { return fs::is_fifo(fs::symlink_status(m_file)); }},
        {"the kernel image", kernel, [] {}, [&] { return ReadAll(kernel) == image; }},
        {"the kernel image by another name", kernelLink, [&] { fs::create_hard_link(kernel, kernelLink); },
         [&] { return ReadAll(kernel) == image; }},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        // remove_all is needed because a previous round may have left a folder at this name.
        fs::remove_all(m_file);
        fs::remove(kernelLink);
        WriteAll(kernel, image);
        c.plant();
        ChooseExample();
        // Points the dialog's kernel path at the image, so the third and fourth cases save onto a
        // file the dialog names.
        m_dlg->m_strKernelPath = U16(kernel).c_str();
        // The target is the settings name for the folder and pipe cases, and the image or its link
        // for the other two.
        Save(c.target);

        EXPECT_TRUE(c.asItWas());
        EXPECT_EQ(LeftOver(), std::vector<std::string>{});
        EXPECT_TRUE(m_boxes.empty());
    }
}

} // namespace
