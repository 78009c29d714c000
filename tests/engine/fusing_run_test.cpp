// START: the drive check, the three steps in order with each skipped when
// its file does not open, the completion message and the clearing after
// it, a failure ending the run, a file error ending it with the file-error
// box, and operator input held off while the run handles messages.
#include "card_fixture.h"
#include "support/card_openers.h"
#include "support/failing_file.h"
#include "platform/text/wide_format.h"

#include <QApplication>
#include <QMetaObject>
#include <QTest>
#include <QWidget>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <utility>

using namespace enginetest;

namespace {

const std::u16string kDone = u"Fusing image done|NOTICE";

} // namespace

class FusingRun : public CardTest {
public:
    void Start() {
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(IDC_START, BN_CLICKED),
                         reinterpret_cast<LPARAM>(dlg->GetDlgItem(IDC_START)->GetSafeHwnd()));
    }
    // Sets the image paths (empty: no such step) and shows them.
    void SetPaths(const std::string& bootloader, const std::string& kernel, const std::string& rootfs) {
        dlg->m_strBootloaderPath = U16(bootloader).c_str();
        dlg->m_strKernelPath = U16(kernel).c_str();
        dlg->m_strRootfsPath = U16(rootfs).c_str();
        dlg->UpdateData(FALSE);
    }
    void SetRootfsStart(DWORD sector) {
        dlg->m_nRootfsStartSector = sector;
        dlg->UpdateData(FALSE);
    }
    // Runs START with standard output captured; returns what it printed.
    std::string StartCapturingOutput() {
        testing::internal::CaptureStdout();
        Start();
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(FusingRun, NoDriveChosenStopsAtTheDriveCheck) {
    InsertCard(60000);
    SetPaths(WriteImage("boot.bin", ImageBytes(3000)), WriteImage("zImage", ImageBytes(3000)), "");
    dlg->m_cbDrive.SetCurSel(-1);
    EXPECT_EQ(StartCapturingOutput(), "");
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Choose SDMMC card drive|ERROR"});
    EXPECT_TRUE(DataRanges(cardPath).empty());
    EXPECT_FALSE(dlg->InModalState());
}

TEST_F(FusingRun, AllPathsEmptyEndsSilently) {
    InsertCard(60000);
    SetPaths("", "", "");
    dlg->m_strBlFrom = u"kept";
    dlg->UpdateData(FALSE);  // START takes in what the boxes show
    EXPECT_EQ(StartCapturingOutput(), "Something wrong!Something wrong!Something wrong!");
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(dlg->m_strBlFrom, u"kept");
}

TEST_F(FusingRun, OnlyAKernel) {
    const DWORD t = 60000, k = t - 9266;
    InsertCard(t);
    const std::vector<BYTE> kernel = ImageBytes(100000);
    SetPaths("", WriteImage("zImage", kernel), "");
    SetRootfsStart(500);
    EXPECT_EQ(StartCapturingOutput(), "Something wrong!Something wrong!");
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{kDone});
    EXPECT_EQ(CardAt(k, kernel.size()), kernel);
    // After the completion message the results are cleared and shown cleared.
    for (const CString* text : {&dlg->m_strKernelFrom, &dlg->m_strKernelTo, &dlg->m_strKernelDrive, &dlg->m_strProgress})
        EXPECT_TRUE(text->IsEmpty());
    EXPECT_EQ(ControlText(IDC_KERNEL_FROM), u"");
    EXPECT_EQ(dlg->m_nRootfsStartSector, 0u);
    EXPECT_EQ(ControlText(IDC_ROOTFS_START_SECTOR), u"0");
    EXPECT_FALSE(dlg->m_fileKernel.IsOpen());
    EXPECT_FALSE(dlg->InModalState());
}

TEST_F(FusingRun, BootloaderThatCannotFitStopsTheRunWithItsRangeShown) {
    const DWORD t = 60000;
    InsertCard(t);
    SetPaths(WriteImage("boot.bin", ImageBytes(600000)), WriteImage("zImage", ImageBytes(3000)),
             WriteImage("rootfs.img", ImageBytes(3000)));
    EXPECT_EQ(StartCapturingOutput(), "");
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Check the partition and file size|ERROR"});
    EXPECT_EQ(dlg->m_strBlFrom.Str(), U16(std::to_string(t - 1074)));
    EXPECT_EQ(ControlText(IDC_BL_TO), U16(std::to_string(t - 3)));
    EXPECT_TRUE(DataRanges(cardPath).empty());  // neither BL1 nor the later images
    EXPECT_FALSE(dlg->m_fileBootloader.IsOpen());
}

TEST_F(FusingRun, RootfsFailingOnItsThirdChunk) {
    InsertCard(60000);
    CardFaults thirdWriteShort;  // the device takes 7232 sectors of the third chunk
    thirdWriteShort.shortWrite = 2;
    thirdWriteShort.shortWriteBytes = 7232 * 512;
    UseTestCard(thirdWriteShort);
    const std::vector<BYTE> rootfs = ImageBytes(3 * kChunk - 1);
    SetPaths("", "", WriteImage("rootfs.img", rootfs));
    SetRootfsStart(1000);
    StartCapturingOutput();
    EXPECT_EQ(Boxes(), (std::vector<std::u16string>{u"Only copy 7232 sectors|ERROR", u"Can not write image file|ERROR"}));
    EXPECT_EQ(dlg->m_strProgress, u"  66 %");
    EXPECT_EQ(ControlText(IDC_PROGRESS), u"  66 %");
    EXPECT_EQ(dlg->m_nRootfsStartSector, 1000u);
    EXPECT_EQ(CardAt(1000, 2 * kChunk), std::vector<BYTE>(rootfs.begin(), rootfs.begin() + 2 * kChunk));
    EXPECT_FALSE(dlg->m_fileRootfs.IsOpen());
}

// The rootfs is written in whole chunks from where the operator says: one
// that would land on the kernel, BL2, BL1 or the eFuse area that the same
// run writes is refused, and since the run's plan holds that refusal,
// nothing at all is written: not the bootloader, not the kernel.
TEST_F(FusingRun, ARootfsOverWhatTheRunWritesRefusesTheRunWithNothingWritten) {
    const DWORD t = 131072;  // 64 MiB
    InsertCard(t);
    SetPaths(WriteImage("boot.bin", ImageBytes(20000, 1)), WriteImage("zImage", ImageBytes(70000, 2)),
             WriteImage("rootfs.img", ImageBytes(1, 3)));
    SetRootfsStart(114688);
    StartCapturingOutput();
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Check the partition and file size|ERROR"});
    EXPECT_TRUE(DataRanges(cardPath).empty());
    EXPECT_FALSE(dlg->m_fileBootloader.IsOpen());
    EXPECT_FALSE(dlg->m_fileKernel.IsOpen());
    EXPECT_FALSE(dlg->m_fileRootfs.IsOpen());
}

// A refused run shows the refused step's message, and the range that step
// shows before it refuses (the bootloader's or the kernel's on a failed
// capacity check); the ranges of the steps before it, which wrote nothing,
// keep what they showed.
TEST_F(FusingRun, ARefusedRunShowsOnlyTheRefusedStepsRange) {
    const DWORD t = 131072;
    struct Case {
        const char* what;
        std::size_t kernel, rootfs;
        DWORD rootfsStart;
        const char16_t* box;
        const char16_t* kernelFrom;
        const char16_t* kernelTo;
    };
    const Case cases[] = {
        {"kernel larger than its partition", 5 * 1048576, 1, 2048, u"Check the partition and file size|ERROR",
         u"121806", u"132045"},
        {"rootfs too large for the card", 2000000, 64 * 1048576, 2048, u"Check the partition and file size|ERROR",
         u"old", u"old"},
        {"empty kernel", 0, 1, 2048, u"Can not read file|ERROR", u"old", u"old"},
    };
    InsertCard(t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        dlg->m_strBlFrom = dlg->m_strBlTo = dlg->m_strKernelFrom = dlg->m_strKernelTo = u"old";
        const std::string rootfs = ImagePath("rootfs.img");
        WriteSparseImage(rootfs, c.rootfs);
        SetPaths(WriteImage("boot.bin", ImageBytes(20000, 1)), WriteImage("zImage", ImageBytes(c.kernel, 2)), rootfs);
        SetRootfsStart(c.rootfsStart);
        EXPECT_EQ(StartCapturingOutput(), "");
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{c.box});
        EXPECT_TRUE(DataRanges(cardPath).empty());
        EXPECT_EQ(ControlText(IDC_BL_FROM), u"old");
        EXPECT_EQ(ControlText(IDC_BL_TO), u"old");
        EXPECT_EQ(ControlText(IDC_KERNEL_FROM), c.kernelFrom);
        EXPECT_EQ(ControlText(IDC_KERNEL_TO), c.kernelTo);
        EXPECT_EQ(dlg->m_nRootfsStartSector, c.rootfsStart);
    }
}

// A named image that cannot be opened stops the run before anything is
// written, with a box that names the file and the system's reason; an empty
// path, or the "0" a loaded settings file leaves where it gave no path,
// still only skips its step.
TEST_F(FusingRun, ANamedImageThatCannotBeOpenedStopsTheRun) {
    InsertCard(131072);
    const std::string kernel = WriteImage("zImage", ImageBytes(3000, 2));
    const std::string missing = ImagePath("no-such-u-boot.bin");
    const std::string folder = ImagePath("");
    struct Case {
        const char* what;
        std::string bootloader, rootfs;
        std::u16string box;
    };
    const Case cases[] = {
        {"missing bootloader", missing, "", U16(missing) + u" was not found (No such file or directory).|ERROR"},
        {"a folder as the rootfs", "", folder, u"Access to " + U16(folder) + u" was denied (Is a directory).|ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        SetPaths(c.bootloader, kernel, c.rootfs);
        StartCapturingOutput();
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{c.box});
        EXPECT_TRUE(DataRanges(cardPath).empty());
        EXPECT_FALSE(dlg->m_fileKernel.IsOpen());
        EXPECT_TRUE(dlg->m_strKernelFrom.IsEmpty());
    }
    ASSERT_FALSE(std::filesystem::exists("0"));
    boxes.clear();
    SetPaths("0", kernel, "");
    EXPECT_EQ(StartCapturingOutput(), "Something wrong!Something wrong!");
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{kDone});
}

// Each step reads exactly the image bytes the plan counted and checks, before
// each area is written, that the image is still the one planned: an image
// that grows, shrinks or is rewritten during the run fails it.
TEST_F(FusingRun, AnImageThatChangesDuringTheRunFailsIt) {
    const DWORD t = 131072;
    struct Case {
        const char* what;
        const char* changed;  // the image changed after the run's first write
        std::function<void(const std::string&)> change;
        std::size_t writes;   // before the run stops: BL1 is the first in the
                              // bootloader and kernel cases, the first chunk
                              // in the rootfs cases (the only image there)
    };
    auto append = [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "more"; };
    auto shorten = [](const std::string& path) {
        std::filesystem::resize_file(path, std::filesystem::file_size(path) - kChunk);
    };
    auto touch = [](const std::string& path) {
        std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
    };
    const Case cases[] = {
        {"a growing rootfs", "rootfs.img", append, 1},
        {"a shrinking rootfs", "rootfs.img", shorten, 1},
        {"a rewritten kernel", "zImage", touch, 2},
        {"a growing bootloader", "boot.bin", append, 1},
    };
    InsertCard(t);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        transfers.clear();
        const bool rootfsCase = std::string(c.changed) == "rootfs.img";
        SetPaths(rootfsCase ? "" : WriteImage("boot.bin", ImageBytes(20000, 1)),
                 rootfsCase ? "" : WriteImage("zImage", ImageBytes(70000, 2)),
                 WriteImage("rootfs.img", ImageBytes(3 * kChunk, 3)));
        SetRootfsStart(2048);
        UseTestCard();
        bool changed = false;
        afterTransfer = [&](const Transfer& transfer) {
            if (transfer.write && !changed) {
                changed = true;
                c.change(ImagePath(c.changed));
            }
        };
        StartCapturingOutput();
        afterTransfer = nullptr;
        EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Image file changed during the run: " +
                                                       U16(ImagePath(c.changed)) + u"|ERROR"});
        EXPECT_EQ(Writes().size(), c.writes);
        EXPECT_FALSE(dlg->m_fileRootfs.IsOpen());
    }
}

TEST_F(FusingRun, TwoRunsInARowWriteTheRootfsFromSectorZeroTheSecondTime) {
    const DWORD t = 60000;
    InsertCard(t);
    const std::vector<BYTE> bootloader = ImageBytes(20000, 1), kernel = ImageBytes(70000, 2), rootfs = ImageBytes(1 << 20, 3);
    SetPaths(WriteImage("boot.bin", bootloader), WriteImage("zImage", kernel), WriteImage("rootfs.img", rootfs));
    SetRootfsStart(100);

    StartCapturingOutput();
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{kDone});
    EXPECT_EQ(CardAt(100, rootfs.size()), rootfs);
    EXPECT_EQ(CardAt(t - 1074, bootloader.size()), bootloader);
    EXPECT_EQ(CardAt(t - 9266, kernel.size()), kernel);
    EXPECT_EQ(dlg->m_nRootfsStartSector, 0u);
    EXPECT_TRUE(dlg->m_strBlFrom.IsEmpty());

    boxes.clear();
    StartCapturingOutput();
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{kDone});
    EXPECT_EQ(CardAt(0, rootfs.size()), rootfs);
    EXPECT_EQ(dlg->m_nStartSector, 0u);
}

TEST_F(FusingRun, InputBetweenTwoChunksDoesNotActOnTheRun) {
    InsertCard(60000);
    UseTestCard();
    dlg->ShowWindow(SW_SHOW);
    QWidget* dialog = dlg->GetWidget();
    dialog->activateWindow();
    QWidget* startButton = dlg->GetDlgItem(IDC_START)->GetWidget();
    QWidget* driveList = dlg->GetDlgItem(IDC_DRIVE)->GetWidget();
    SetPaths("", "", WriteImage("rootfs.img", ImageBytes(3 * kChunk)));
    SetRootfsStart(0);

    bool posted = false;
    bool operatorActed = false;
    bool inRunWhileActing = false;
    afterTransfer = [&](const Transfer& t) {
        if (!t.write || posted)
            return;
        posted = true;
        // Runs at the first chance the run gives the dialog: between chunks.
        QMetaObject::invokeMethod(
            qApp,
            [&] {
                inRunWhileActing = dlg->InModalState();
                QTest::mouseClick(startButton, Qt::LeftButton);
                QTest::keyClick(dialog, Qt::Key_Return);
                QTest::keyClick(driveList, Qt::Key_Down);
                Start();  // a START that slips through to the handler
                operatorActed = true;
            },
            Qt::QueuedConnection);
    };

    const std::string out = StartCapturingOutput();
    afterTransfer = nullptr;
    ASSERT_TRUE(operatorActed);
    EXPECT_TRUE(inRunWhileActing);
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{kDone});
    EXPECT_EQ(Writes().size(), 3u);  // one run, three chunks, nothing more
    EXPECT_EQ(out, "Something wrong!Something wrong!");
    EXPECT_EQ(dlg->m_cbDrive.GetCurSel(), 1);
    EXPECT_EQ(dlg->m_nDiskNumber, cardDisk);
    EXPECT_FALSE(dlg->InModalState());
}

// A bootloader image whose reading fails with an input/output error.
TEST_F(FusingRun, FileErrorEndsTheRunWithTheFileErrorBox) {
    InsertCard(60000);
    const std::string source = WriteImage("boot-source.bin", ImageBytes(3000, 1));
    const FailingFile bootloader(ImagePath("medium"), "boot.bin", source, 1024);
    if (!bootloader.WhyNot().empty())
        GTEST_SKIP() << bootloader.WhyNot();
    SetPaths(bootloader.Path(), WriteImage("zImage", ImageBytes(3000)), "");
    StartCapturingOutput();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes.front().text.find(U16(bootloader.Path())), std::u16string::npos) << platform::text::ToUtf8(boxes.front().text);
    EXPECT_NE(boxes.front().style & MB_ICONSTOP, 0u);
    EXPECT_FALSE(dlg->m_fileBootloader.IsOpen());
    EXPECT_FALSE(dlg->m_fileKernel.IsOpen());
    EXPECT_TRUE(DataRanges(cardPath).empty());
    EXPECT_FALSE(dlg->InModalState());
}

// The card is opened once per run, by the drive check, for reading and
// writing; that open serves the hold and all the run's transfers, however
// many chunks it moves; the next START opens it afresh.
TEST_F(FusingRun, ARunOpensTheCardOnceForAllItsTransfers) {
    const DWORD t = 60000;
    InsertCard(t);
    std::map<bool, int> opens;  // by whether for writing
    UseSession(true, test_support::CountingOpener(opens));
    const std::vector<BYTE> bootloader = ImageBytes(20000, 1), kernel = ImageBytes(70000, 2),
                            rootfs = ImageBytes(3 * kChunk - 5, 3);
    SetPaths(WriteImage("boot.bin", bootloader), WriteImage("zImage", kernel), WriteImage("rootfs.img", rootfs));
    SetRootfsStart(100);

    StartCapturingOutput();
    ASSERT_EQ(Boxes(), std::vector<std::u16string>{kDone});
    EXPECT_EQ(CardAt(100, rootfs.size()), rootfs);
    EXPECT_EQ(CardAt(t - 1074, bootloader.size()), bootloader);
    EXPECT_EQ(CardAt(t - 9266, kernel.size()), kernel);
    // Six writes and six reads: BL1, BL2, the kernel and three chunks.
    EXPECT_EQ(opens, (std::map<bool, int>{{true, 1}}));

    boxes.clear();
    StartCapturingOutput();
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{kDone});
    EXPECT_EQ(opens, (std::map<bool, int>{{true, 2}}));
}
