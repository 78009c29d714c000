// "strovane fuse" run as a program on sparse card image files: the card it
// produces against the one the dialog produces for the same inputs, its exit
// statuses and lines, its refusal of bad arguments, and settings files
// shared with the dialog's Save and Load.
#include "cli/card_files.h"
#include "cli/dialog_driver.h"

#include "platform/storage/linux/disk_namespace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace {

using namespace cli_test;

// 131072 sectors of 512 bytes make the 64 MiB card; the sector numbers expected below, such as the
// kernel at 121806, hold for this size.
constexpr std::uint64_t kCardSectors = 131072;  // a 64 MiB card
constexpr std::size_t kBootloaderBytes = 300000;
constexpr std::size_t kKernelBytes = 2000000;
// 9437184 plus 12345 is 9449529 bytes: one 8388608-byte chunk and a second of 1060921 bytes, which
// is why the rootfs progress shows two lines.
constexpr std::size_t kRootfsBytes = 9 * 1048576 + 12345;  // two chunks, the second one short

// Letters given to card files inside this process; each test takes its own,
// so that no two tests share a drive of the disk namespace. They start late
// in the alphabet, past the letters the machine's own card readers get.
char NextLetter() {
    // Static, so the letter keeps rising across calls and tests in this process and is never
    // reset: P, then Q, and so on.
    static char letter = 'P';
    return letter++;
}

std::string Letter(char letter) { return std::string(1, letter); }

struct Images {
    std::string bootloader, kernel, rootfs;
};

// The paths are absolute inside the folder; the command line runs name the same files by bare name
// and are run in that folder.
Images MakeImages(const TempFolder& folder) {
    Images images{folder.Path("u-boot.bin"), folder.Path("zImage"), folder.Path("rootfs.img")};
    MakeImage(images.bootloader, kBootloaderBytes, 1);
    MakeImage(images.kernel, kKernelBytes, 2);
    MakeImage(images.rootfs, kRootfsBytes, 3);
    return images;
}

// Keeps only the bootloader and kernel range lines, in printed order, so they can be set against
// DialogDriver::RangesAtCompletion; the card line and rootfs progress are dropped.
std::vector<std::string> RangeLines(const std::string& out) {
    std::vector<std::string> ranges;
    for (const std::string& line : Lines(out))
        if (line.starts_with("bootloader: ") || line.starts_with("kernel: "))
            ranges.push_back(line);
    return ranges;
}

// The choices of one comparison, as the command line writes them and as the
// operator makes them in the dialog.
struct Choices {
    const char* name;
    std::vector<std::string> options;  // besides --drive and the images
    // List items, not sizes: in the rows below --sram 4K is item 0 and 16K item 2, --efuse 2K item
    // 1.
    int sramItem = 1, efuseItem = 0;
    // Numbers typed into the size fields; their unit comes from the unit list's item, so
    // "--bootloader-part 1M" is 1 with bootloaderUnitItem 1 and "--kernel-part 6144K" is 6144 with
    // kernelUnitItem 0.
    unsigned long bootloaderPart = 512, kernelPart = 4, startSector = 0;
    int bootloaderUnitItem = 0, kernelUnitItem = 1;
};

// Gives the dialog what a command line row gives: the drive, the three image paths, the list
// choices, then the typed numbers, each followed by the handler named for that control.
void OperateDialog(DialogDriver& driver, char letter, const Images& images, const Choices& c) {
    driver.PickDrive(letter);
    driver.Browse(&CVEXODlg::OnBnClickedBrowseBootloader, images.bootloader);
    driver.Browse(&CVEXODlg::OnBnClickedBrowseKernel, images.kernel);
    driver.Browse(&CVEXODlg::OnBnClickedBrowseRootfs, images.rootfs);
    driver.Choose(&CVEXODlg::m_cbSramSize, c.sramItem, &CVEXODlg::OnCbnSelchangeSramSize);
    driver.Choose(&CVEXODlg::m_cbEfuseSize, c.efuseItem, &CVEXODlg::OnCbnSelchangeEfuseSize);
    driver.Choose(&CVEXODlg::m_cbBootloaderUnit, c.bootloaderUnitItem, &CVEXODlg::OnCbnSelchangeBootloaderUnit);
    driver.Choose(&CVEXODlg::m_cbKernelUnit, c.kernelUnitItem, &CVEXODlg::OnCbnSelchangeKernelUnit);
    driver.TypeNumber(IDC_BOOTLOADER_PART_SIZE, c.bootloaderPart, &CVEXODlg::OnEnKillfocusBootloaderPartSize);
    driver.TypeNumber(IDC_KERNEL_PART_SIZE, c.kernelPart, &CVEXODlg::OnEnKillfocusKernelPartSize);
    driver.TypeNumber(IDC_ROOTFS_START_SECTOR, c.startSector, &CVEXODlg::OnEnKillfocusRootfsStartSector);
}

// For each row the dialog fuses dialog.img and the command line fuses cli.img under the same
// letter; the range lines, the bytes of both cards and the kernel's place are compared.
TEST(FuseCommand, MakesTheSameCardAsTheDialogForTheSameInputs) {
    const Choices table[] = {
        {"values after start-up", {"--start-sector", "4096"}, 1, 0, 512, 4, 4096, 0, 1},
        // The window's layout named as a board is the window's run.
        {"the window's board", {"--board", "window", "--start-sector", "4096"}, 1, 0, 512, 4, 4096, 0, 1},
        {"every size changed",
         {"--sram", "16K", "--efuse", "2K", "--bootloader-part", "1M", "--kernel-part", "6144K", "--start-sector", "100"},
         2, 1, 1, 6144, 100, 1, 0},
        {"smallest BL1, units kept", {"--sram", "4K", "--bootloader-part", "768", "--kernel-part", "3", "--start-sector", "70000"},
         0, 0, 768, 3, 70000, 0, 1},
    };
    for (const Choices& c : table) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const Images images = MakeImages(folder);
        // Each row takes a fresh letter, so it never adds its card under a letter an earlier row
        // already added.
        const char letter = NextLetter();
        MakeSparseCard(folder.Path("dialog.img"), kCardSectors);
        MakeSparseCard(folder.Path("cli.img"), kCardSectors);

        // The dialog reaches the card through the process's disk namespace, so the card file is
        // added under the letter first; an empty string means it was added.
        ASSERT_EQ(platform::storage::DiskNamespace::Current().AddImageDrive(letter, folder.Path("dialog.img")), "");
        DialogDriver driver;
        OperateDialog(driver, letter, images, c);
        driver.Start();
        // Exactly one box, the done notice; any warning box fails the row before the command line
        // is run.
        ASSERT_EQ(driver.Boxes(), std::vector<std::string>{"NOTICE: Fusing image done"});

        // Bare file names, found in the folder given to RunFuse; the row's own options follow the
        // drive and the images.
        std::vector<std::string> args{"--drive", Letter(letter) + "=cli.img", "--bootloader", "u-boot.bin",
                                      "--kernel", "zImage", "--rootfs", "rootfs.img"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramRun run = RunFuse(args, folder.Path(""));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "NOTICE: Fusing image done\n");
        // The command line must print the same bootloader and kernel ranges the dialog showed at
        // completion, in the same order.
        EXPECT_EQ(RangeLines(run.out), driver.RangesAtCompletion()) << run.out;

        std::string where;
        EXPECT_TRUE(SameBytes(folder.Path("dialog.img"), folder.Path("cli.img"), &where)) << where;
        // Both runs really wrote: the kernel lies at the start of the range shown.
        const std::string kernelLine = RangeLines(run.out).at(1);
        const std::uint64_t kernelStart = std::stoull(kernelLine.substr(kernelLine.find(": ") + 2));
        EXPECT_EQ(ReadRange(folder.Path("cli.img"), kernelStart * 512, kKernelBytes), ReadAll(images.kernel));
    }
}

TEST(FuseCommand, ExitStatusAndLinesTellHowTheRunEnded) {
    // A 64 MiB card with the sizes after start-up: the kernel partition is
    // 8192 sectors from T - 9266 = 121806; a 2,000,000-byte kernel takes 3907.
    struct Case {
        const char* name;
        std::vector<std::string> args;  // in a folder holding card.img, the images and big-zImage
        int status;
        std::string err, out;           // out after the line naming the card, when one is printed
        // Only the over-4 GiB row changes this, to 10485760 sectors, a sparse file of 5 GiB.
        std::uint64_t cardSectors = kCardSectors;
    };
    // Worked ranges: 2000000 bytes is 3906.25 sectors, so 3907 sectors from 121806 end at 125712;
    // the 5242880-byte big-zImage takes 10240 and would end at 132045. Rootfs chunks are 16384
    // sectors, so two from 131000 end at 163767, and one from 114688 ends at 131071.
    const Case table[] = {
        {"kernel only", {"--drive", "T=card.img", "--kernel", "zImage"}, 0,
         "NOTICE: Fusing image done\n", "Something wrong!\nkernel: 121806 to 125712 on drive T\nSomething wrong!\n"},
        {"kernel partition 0", {"--drive", "T=card.img", "--kernel", "zImage", "--kernel-part", "0"}, 1,
         "ERROR: Insert Kernel partition size\nstrovane fuse: partition sizes check: a partition size is 0\n",
         "Something wrong!\n"},
        {"kernel past the eFuse area", {"--drive", "T=card.img", "--kernel", "big-zImage"}, 1,
         "ERROR: Check the partition and file size\nstrovane fuse: kernel check: the kernel image is 5242880 bytes, more "
         "than its partition of 8192 sectors (4194304 bytes)\n",
         "Something wrong!\nkernel: 121806 to 132045 on drive T\n"},
        // Every rootfs chunk is written whole (16384 sectors): they must end
        // before the eFuse area (T - E = 131070) and stay off what the run
        // writes before, or the run is refused and writes nothing at all, so
        // no bootloader or kernel range is shown either.
        {"rootfs past the card's end", {"--drive", "T=card.img", "--rootfs", "rootfs.img", "--start-sector", "131000"}, 1,
         "ERROR: Check the partition and file size\nstrovane fuse: rootfs check: sectors 131000 to 163767 run into the "
         "eFuse area, which begins at sector 131070\n",
         "Something wrong!Something wrong!\n"},
        {"1-byte rootfs over the kernel, BL2, BL1 and eFuse",
         {"--drive", "T=card.img", "--bootloader", "u-boot.bin", "--kernel", "zImage", "--rootfs", "one-byte.img",
          "--start-sector", "114688"}, 1,
         "ERROR: Check the partition and file size\nstrovane fuse: rootfs check: sectors 114688 to 131071 run into the "
         "eFuse area, which begins at sector 131070\n",
         ""},
        {"rootfs over the kernel written in the same run",
         {"--drive", "T=card.img", "--kernel", "zImage", "--rootfs", "one-byte.img", "--start-sector", "110000"}, 1,
         "ERROR: Check the partition and file size\nstrovane fuse: rootfs check: sectors 110000 to 126383 overlap kernel "
         "at sectors 121806 to 125712\n",
         "Something wrong!\n"},
        {"rootfs alone anywhere inside the card",
         {"--drive", "T=card.img", "--rootfs", "one-byte.img", "--start-sector", "110000"}, 0,
         "NOTICE: Fusing image done\n", "Something wrong!Something wrong!\nrootfs:  100 %\n"},
        {"no drive chosen", {"--kernel", "zImage"}, 1, "ERROR: Choose SDMMC card drive\n", ""},
        {"letter without a card", {"--drive", "T=card.img", "--card", "U", "--kernel", "zImage"}, 1,
         "ERROR: Can't read physical drive name\n", ""},
        {"no image given", {"--drive", "T=card.img"}, 3, "", "Something wrong!Something wrong!Something wrong!\n"},
        // The SDHC reserve moves the kernel 1024 sectors down.
        {"kernel with --sdhc", {"--drive", "T=card.img", "--kernel", "zImage", "--sdhc"}, 0,
         "NOTICE: Fusing image done\n", "Something wrong!\nkernel: 120782 to 124688 on drive T\nSomething wrong!\n"},
        {"a card of more than 4 GiB", {"--drive", "T=card.img", "--kernel", "zImage"}, 1,
         "ERROR: This drive may not be a T-flash Storage\nstrovane fuse: drive check: the card has 10485760 sectors "
         "(5120 MiB); this board's layout takes cards of at most 8388608 sectors (4 GiB)\n",
         "", 10485760},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        // Every row gets all the images, whichever it names; only the card's size depends on the
        // row.
        MakeImages(folder);
        MakeImage(folder.Path("big-zImage"), 5 * 1048576, 4);
        MakeImage(folder.Path("one-byte.img"), 1, 5);
        MakeSparseCard(folder.Path("card.img"), c.cardSectors);
        const ProgramRun run = RunFuse(c.args, folder.Path(""));
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        // Only the start of the card line is fixed; what follows "disk " is not checked.
        const std::string card = "card: T:  " + folder.Path("card.img") + "  disk ";
        const bool named = run.out.starts_with(card);
        const bool cardGiven = std::find(c.args.begin(), c.args.end(), "--card") != c.args.end();
        // The card is named only when the run begins with --drive and no --card picks another
        // letter; the rows with no drive, or with --card U, print no card line.
        EXPECT_EQ(named, c.args.front() == "--drive" && !cardGiven) << run.out;
        // The card line is cut off before comparing, so c.out holds only what follows it.
        EXPECT_EQ(named ? run.out.substr(run.out.find('\n') + 1) : run.out, c.out);
        // The run must neither grow nor shorten the card file, even when a range lies past its
        // end.
        EXPECT_EQ(std::filesystem::file_size(folder.Path("card.img")), c.cardSectors * 512);
    }
}

TEST(FuseCommand, PrintsTheRootfsProgressOneLinePerChunkAndRunsWithoutADisplay) {
    TempFolder folder;
    MakeImages(folder);
    MakeSparseCard(folder.Path("card.img"), kCardSectors);
    // The --name=value form of each option; the third argument starts the program without its
    // platform setting, and it must still fuse.
    const ProgramRun run = RunFuse({"--drive=T=card.img", "--rootfs=rootfs.img", "--start-sector=2048"},
                                   folder.Path(""), /*unsetPlatform=*/true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "NOTICE: Fusing image done\n");
    std::vector<std::string> progress;
    for (const std::string& line : Lines(run.out))
        if (line.starts_with("rootfs:"))
            progress.push_back(line);
    // 9449529 rootfs bytes make two 8 MiB chunks, so two progress lines, the last at 100 %.
    ASSERT_EQ(progress.size(), 2u) << run.out;  // one per 8 MiB chunk
    EXPECT_EQ(progress.back(), "rootfs:  100 %");
    // Only the image's own bytes are compared, from sector 2048; what the short second chunk wrote
    // after them is not checked here.
    EXPECT_EQ(ReadRange(folder.Path("card.img"), 2048 * 512, kRootfsBytes), ReadAll(folder.Path("rootfs.img")));
}

TEST(FuseCommand, RefusesBadArgumentsAndWritesNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case table[] = {
        {{"--frobnicate"}, "unknown option \"--frobnicate\""},
        {{"--sram", "3K"}, "--sram: \"3K\" is not one of 4K, 8K, 16K, 32K, 64K"},
        {{"--kernel-part", "12Q"}, "--kernel-part: \"12Q\" is not a size"},
        {{"--card", "C"}, "--card: \"C\" is not a drive letter D to Z"},
        {{"--card", "F", "--drive", "F=missing.img"}, "--drive F=missing.img: "},
        {{"--settings", "missing.dat"}, "--settings: cannot read \"missing.dat\""},
        {{"--settings", "."}, "--settings: cannot read \".\""},
        {{"--drive", "U=card.img"}, "--drive is given more than once: say which card to fuse with --card L"},
        {{"--rootfs", "rootfs\xE9.img"}, "--rootfs: \"rootfs\\xE9.img\" is not UTF-8 text"},
        {{"--save-settings", "no-folder/out.dat"}, "--save-settings: cannot write \"no-folder/out.dat\""},
        {{"--save-settings", "/dev/null"}, "--save-settings: \"/dev/null\" is not a regular file"},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.message);
        TempFolder folder;
        MakeImages(folder);
        // A 16 MiB card of 32768 sectors; it only has to stay all zero.
        MakeSparseCard(folder.Path("card.img"), 32768);
        MakeImage(folder.Path("rootfs\xE9.img"), 4096, 6);
        // Good options around the bad one: were it taken, they would write.
        std::vector<std::string> args{"--drive", "T=card.img", "--kernel", "zImage"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Every other row also asks to save settings, so a refused run must leave no saved.dat;
        // rows testing --save-settings keep their own.
        if (c.args.front() != "--save-settings")
            args.insert(args.end(), {"--save-settings", "saved.dat"});
        const ProgramRun run = RunFuse(args, folder.Path(""));
        // Status 2 marks a refused argument, set apart from 1, the failed run of the tests above.
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.starts_with("strovane fuse: " + c.message)) << run.err;
        // One line, which points to the help instead of printing it.
        EXPECT_TRUE(run.err.ends_with(" (strovane fuse --help lists the options)\n")) << run.err;
        // Exactly one newline: the message and the help hint share one line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.out, "");
        const std::vector<std::uint8_t> card = ReadAll(folder.Path("card.img"));
        EXPECT_TRUE(std::all_of(card.begin(), card.end(), [](std::uint8_t b) { return b == 0; }));
        // No settings file is saved when the arguments are refused.
        EXPECT_FALSE(std::filesystem::exists(folder.Path("saved.dat")));
        // A --drive naming a missing file must not create it.
        EXPECT_FALSE(std::filesystem::exists(folder.Path("missing.img")));
    }
}

TEST(FuseCommand, HelpDocumentsTheOptions) {
    TempFolder folder;
    const ProgramRun run = RunFuse({"--help"}, folder.Path(""));
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out.starts_with("usage: strovane fuse [options]"));
    // Pieces the help text must hold, wherever they stand in it.
    for (const char* text : {"--save-settings FILE.dat", "-h, --help", "\"Something wrong!\"", "written as \"0\"",
                             "this very file (no extension is added)", "card: ...", "over 127",
                             "must be a readable\n  regular file"})
        EXPECT_NE(run.out.find(text), std::string::npos) << text;
    EXPECT_EQ(run.err, "");
    // -h prints the same text as --help.
    EXPECT_EQ(RunFuse({"-h"}, folder.Path("")).out, run.out);
}

// The dialog saves its settings before fusing, and the command line, given only the drive and that
// file, must repeat the dialog's run exactly.
TEST(FuseCommand, SettingsSavedByTheDialogReproduceItsRun) {
    TempFolder folder;
    const Images images = MakeImages(folder);
    MakeImage(folder.Path("rootfs.cramfs"), 4096, 5);
    const char letter = NextLetter();
    MakeSparseCard(folder.Path("dialog.img"), kCardSectors);
    MakeSparseCard(folder.Path("cli.img"), kCardSectors);

    ASSERT_EQ(platform::storage::DiskNamespace::Current().AddImageDrive(letter, folder.Path("dialog.img")), "");
    DialogDriver driver;
    // These values differ from the start-up row in all but the kernel unit item, so a setting lost
    // in saving or loading would change the card.
    OperateDialog(driver, letter, images, {"", {}, 3, 1, 2, 5, 30000, 1, 1});
    // Every path is set: an empty one would move the later paths up one
    // place when the file is loaded.
    driver.Browse(&CVEXODlg::OnBnClickedBrowseCramfs, folder.Path("rootfs.cramfs"));
    driver.Save(folder.Path("dialog.dat"));
    driver.Start();
    ASSERT_EQ(driver.Boxes(), std::vector<std::string>{"NOTICE: Fusing image done"});

    // No image or size options: everything comes from dialog.dat.
    const ProgramRun run = RunFuse({"--drive", Letter(letter) + "=cli.img", "--settings", "dialog.dat"}, folder.Path(""));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "NOTICE: Fusing image done\n");
    EXPECT_EQ(RangeLines(run.out), driver.RangesAtCompletion());
    std::string where;
    // dialog.img was fused by the dialog and cli.img by the command line; they must match byte for
    // byte.
    EXPECT_TRUE(SameBytes(folder.Path("dialog.img"), folder.Path("cli.img"), &where)) << where;
}

TEST(FuseCommand, SavedSettingsHoldTheOptionsOverTheLoadedOnesAndTheDialogLoadsThem) {
    TempFolder folder;
    const Images images = MakeImages(folder);
    const char letter = NextLetter();
    MakeSparseCard(folder.Path("dialog.img"), kCardSectors);
    MakeSparseCard(folder.Path("cli.img"), kCardSectors);

    // A settings file from the dialog, then the command line loads it,
    // overrides some choices, saves the result and fuses with it.
    ASSERT_EQ(platform::storage::DiskNamespace::Current().AddImageDrive(letter, folder.Path("dialog.img")), "");
    {
        // In its own block, so this dialog and its hooks are gone before the second driver is
        // built.
        DialogDriver first;
        OperateDialog(first, letter, images, {"", {}, 3, 1, 2, 5, 30000, 1, 1});
        first.Save(folder.Path("first.dat"));
    }
    // --rootfs "" clears the rootfs loading gave; --sram, --kernel-part and --start-sector replace
    // the file's values, and the result is saved to second.dat before fusing.
    const ProgramRun run = RunFuse({"--drive", Letter(letter) + "=cli.img", "--settings", "first.dat", "--sram", "4K",
                                    "--kernel-part", "7", "--start-sector", "512", "--rootfs", "",
                                    "--save-settings", "second.dat"},
                                   folder.Path(""));
    EXPECT_EQ(run.status, 0) << run.err;
    // The dialog saved no cramfs path, so its root file system loaded as the
    // cramfs image: the command line says so, and --rootfs '' matches it.
    EXPECT_NE(run.out.find("from first.dat: cramfs " + images.rootfs + "\nfrom first.dat: rootfs (none)\n"),
              std::string::npos)
        << run.out;
    // The same shift is reported on standard error, as a note at its very start.
    EXPECT_TRUE(run.err.starts_with("strovane fuse: note: \"first.dat\" holds an empty image path before a later "
                                    "one, so the later paths moved up one place on loading\n"))
        << run.err;

    // The dialog loads what the command line saved and fuses the same card.
    DialogDriver second;
    // The dialog loads the command line's file, which must carry both the overrides and the eFuse
    // choice kept from first.dat.
    second.Load(folder.Path("second.dat"));
    // --sram 4K loads back as 4096.
    EXPECT_EQ(second.Dialog().m_nBl1Size, 4096u);
    EXPECT_EQ(second.Dialog().m_nKernelPartSize, 7u);
    EXPECT_EQ(second.Dialog().m_nRootfsStartSector, 512u);
    EXPECT_EQ(second.Dialog().m_nEfuseSize, 2048u);  // from the first file
    second.Start();
    EXPECT_EQ(second.Boxes(), std::vector<std::string>{"NOTICE: Fusing image done"});
    std::string where;
    // cli.img was fused by the command line and dialog.img by this second dialog, through the
    // letter added above; they must match byte for byte.
    EXPECT_TRUE(SameBytes(folder.Path("dialog.img"), folder.Path("cli.img"), &where)) << where;
}

} // namespace

namespace {

TEST(FuseCommand, TheRunsOwnDriveCheckDecidesNotTheOneOfLoading) {
    TempFolder folder;
    MakeImages(folder);
    MakeSparseCard(folder.Path("card.img"), kCardSectors);
    // Saved before the run starts, so the file is there although the run
    // then finds no card behind X.
    const ProgramRun save = RunFuse(
        {"--card", "X", "--bootloader", "u-boot.bin", "--kernel", "zImage", "--save-settings", "x.dat"}, folder.Path(""));
    EXPECT_EQ(save.status, 1);
    EXPECT_EQ(save.err, "ERROR: Can't read physical drive name\n");
    // ASSERT, since the load below needs the file; the run saved it although it then failed.
    ASSERT_EQ(std::filesystem::file_size(folder.Path("x.dat")), 2048u);

    // Loading checks drive X and says so; the card chosen on the command
    // line is then checked again by the run, which completes.
    const ProgramRun run = RunFuse({"--settings", "x.dat", "--drive", "T=card.img"}, folder.Path(""));
    EXPECT_EQ(run.status, 0);
    // Standard error holds the load's drive error, then the done notice, in that order.
    EXPECT_EQ(run.err, "ERROR: Can't read physical drive name\nNOTICE: Fusing image done\n");
    // 129998 to 131069 is the bootloader's block on the 64 MiB card, 1072 sectors; the kernel
    // range is the one seen in the tests above.
    EXPECT_EQ(RangeLines(run.out), (std::vector<std::string>{"bootloader: 129998 to 131069 on drive T",
                                                             "kernel: 121806 to 125712 on drive T"}));
}

} // namespace

namespace {

// Where an image must stand on the 64 MiB card after a run; "BL2 empty"
// stands for the BL2 block (1056 sectors at 129998) left zero.
struct Placed {
    const char* image;
    std::uint64_t sector;
};
// Where the bootloader image and the kernel start on the 64 MiB card with the start-up sizes.
constexpr std::uint64_t kBl2Sector = 129998, kKernelSector = 121806;
// Compared as 1056 zero sectors rather than a file: a row listing it checks that the bootloader
// block was not written.
const Placed kBl2Empty{"BL2 empty", kBl2Sector};

// True when text matches pattern, where '*' stands for any run of characters.
bool Matches(std::string_view text, std::string_view pattern) {
    // Only the first star is split on here; later stars are handled by the recursive call on the
    // rest of the pattern.
    const std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return text == pattern;
    if (!text.starts_with(pattern.substr(0, star)))
        return false;
    // Tries every skip of text, shortest first, up to the empty tail at text.size(); for "abc" and
    // "a*c", the prefix "a" matches, "bc" fails against "c" and "c" matches.
    for (std::size_t from = star; from <= text.size(); ++from)
        if (Matches(text.substr(from), pattern.substr(star + 1)))
            return true;
    return false;
}

std::string InFolder(std::string text, const TempFolder& folder) {
    for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;)
        text.replace(at, 5, folder.Path("").substr(0, folder.Path("").size() - 1));
    return text;
}

TEST(FuseCommand, BadInputIsRefusedBeforeAnyWriteAndGoodInputFusesTheRightCard) {
    const std::string longName(120, 'k');  // over 127 characters with the folder before it
    const std::string kRefused = " (strovane fuse --help lists the options)";
    struct Case {
        const char* name;
        // Besides card.img (64 MiB), u-boot.bin, zImage and rootfs.img:
        // "NAME SIZE" a file of SIZE bytes, "NAME/" a folder, "NAME -> FILE"
        // a hard link.
        std::vector<std::string> files;
        std::vector<std::vector<std::string>> before;  // runs made first, on no card
        std::vector<std::string> removed;              // files removed after them
        std::vector<std::string> args;                 // after --drive T=card.img
        // 0 done, 1 a failed run, 2 a refused argument, as the rows show.
        int status;
        std::vector<std::string> err;                  // every line of standard error
        std::vector<std::string> out;                  // lines standard output must hold ('*': any text)
        std::vector<Placed> card;                      // empty: the card stays all zero
        std::vector<std::string> absent;               // files that must not exist afterwards
    };
    // The runs in before use --card X, a letter with no card, so each fails with status 1 yet
    // saves its settings file first, which the row then loads. "noext 2048" puts a file where the
    // settings will be saved, to show it is overwritten; "0 300000" puts a file named 0 where a
    // loaded "0" could find it.
    const Case table[] = {
        {"--save-settings writes the file it names, without an extension", {}, {}, {},
         {"--kernel", "zImage", "--save-settings", "noext"}, 0, {"NOTICE: Fusing image done"}, {},
         {{"zImage", kKernelSector}}, {"noext.dat"}},
        {"a settings file overwrites the file it names, which then loads", {"noext 2048"},
         {{"--card", "X", "--kernel", "zImage", "--save-settings", "noext"}}, {}, {"--settings", "noext"}, 0,
         {"ERROR: Can't read physical drive name", "NOTICE: Fusing image done"},
         {"from noext: bootloader (none)", "from noext: kernel {dir}/zImage", "from noext: cramfs (none)",
          "from noext: rootfs (none)"},
         {{"zImage", kKernelSector}, kBl2Empty}, {"noext.dat"}},
        {"--settings loads the file it names, not the one with .dat", {},
         {{"--card", "X", "--kernel", "zImage", "--save-settings", "foo"},
          {"--card", "X", "--bootloader", "u-boot.bin", "--save-settings", "foo.dat"}}, {},
         {"--settings", "foo"}, 0, {"ERROR: Can't read physical drive name", "NOTICE: Fusing image done"},
         {"from foo: kernel {dir}/zImage"}, {{"zImage", kKernelSector}, kBl2Empty}, {}},
        {"a saved kernel alone loads back as the kernel; the \"0\" before it is no file 0", {"0 300000"},
         {{"--card", "X", "--kernel", "zImage", "--save-settings", "k.dat"}}, {}, {"--settings", "k.dat"}, 0,
         {"ERROR: Can't read physical drive name", "NOTICE: Fusing image done"},
         {"from k.dat: bootloader (none)", "card: T:  {dir}/card.img  disk * 131072 sectors  image file"},
         {{"zImage", kKernelSector}, kBl2Empty}, {}},
        {"a saved rootfs loads back as the rootfs, not as the cramfs", {},
         {{"--card", "X", "--bootloader", "u-boot.bin", "--kernel", "zImage", "--rootfs", "rootfs.img", "--start-sector",
           "2048", "--save-settings", "all.dat"}}, {}, {"--settings", "all.dat"}, 0,
         {"ERROR: Can't read physical drive name", "NOTICE: Fusing image done"},
         {"from all.dat: cramfs (none)", "from all.dat: rootfs {dir}/rootfs.img", "rootfs:  100 %"},
         {{"u-boot.bin", kBl2Sector}, {"zImage", kKernelSector}, {"rootfs.img", 2048}}, {}},
        {"an image path over 127 characters cannot be saved", {longName + " 4096"}, {}, {},
         {"--kernel", longName, "--save-settings", "s.dat"}, 2,
         {"strovane fuse: --save-settings: the kernel path \"{dir}/" + longName +
          "\" cannot be saved: it is longer than the 127 characters a settings file loads back" + kRefused},
         {}, {}, {"s.dat"}},
        {"an image path with a blank cannot be saved", {"my zImage 4096"}, {}, {},
         {"--kernel", "my zImage", "--save-settings", "s.dat"}, 2,
         {"strovane fuse: --save-settings: the kernel path \"{dir}/my zImage\" cannot be saved: a settings file "
          "cannot hold white space in a path: loading would cut it there" + kRefused},
         {}, {}, {"s.dat"}},
        {"the settings file is not written over an image", {}, {}, {},
         {"--bootloader", "u-boot.bin", "--save-settings", "u-boot.bin"}, 2,
         {"strovane fuse: --save-settings: \"u-boot.bin\" is the bootloader image of this run; it would be "
          "overwritten" + kRefused},
         {}, {}, {}},
        {"nor over an image by another name", {"link.img -> rootfs.img"}, {}, {},
         {"--rootfs", "rootfs.img", "--save-settings", "link.img"}, 2,
         {"strovane fuse: --save-settings: \"link.img\" is the rootfs image of this run; it would be overwritten" +
          kRefused},
         {}, {}, {}},
        {"nor over an image the settings file names", {}, {{"--card", "X", "--kernel", "zImage", "--save-settings", "k.dat"}},
         {}, {"--settings", "k.dat", "--save-settings", "zImage"}, 2,
         {"ERROR: Can't read physical drive name",
          "strovane fuse: --save-settings: \"zImage\" is the kernel image of this run; it would be overwritten" +
              kRefused},
         {"from k.dat: kernel {dir}/zImage"}, {}, {}},
        {"nor over the card image file", {}, {}, {}, {"--kernel", "zImage", "--save-settings", "card.img"}, 2,
         {"strovane fuse: --save-settings: \"card.img\" is the card image file of drive T; it would be overwritten" +
          kRefused},
         {}, {}, {}},
        {"a named image that does not exist", {}, {}, {}, {"--bootloader", "u-bot.bin", "--kernel", "zImage"}, 2,
         {"strovane fuse: --bootloader: \"u-bot.bin\" does not exist" + kRefused}, {}, {}, {}},
        {"a named image that is a folder", {"images/"}, {}, {}, {"--kernel", "images"}, 2,
         {"strovane fuse: --kernel: \"images\" is not a regular file" + kRefused}, {}, {}, {}},
        {"an image of the settings file that is gone", {"old-zImage 4096"},
         {{"--card", "X", "--kernel", "old-zImage", "--save-settings", "s.dat"}}, {"old-zImage"},
         {"--settings", "s.dat", "--bootloader", "u-boot.bin"}, 2,
         {"ERROR: Can't read physical drive name",
          "strovane fuse: --settings s.dat: the kernel image \"{dir}/old-zImage\" does not exist" + kRefused},
         {"from s.dat: kernel {dir}/old-zImage"}, {}, {}},
        {"an empty image argument skips that image", {}, {}, {}, {"--bootloader", "", "--kernel", "zImage"}, 0,
         {"NOTICE: Fusing image done"}, {"Something wrong!", "kernel: 121806 to 125712 on drive T"},
         {{"zImage", kKernelSector}, kBl2Empty}, {}},
        {"a file name that is not UTF-8", {"boot\xE9.bin 300000"}, {}, {}, {"--bootloader", "boot\xE9.bin"}, 2,
         {"strovane fuse: --bootloader: \"boot\\xE9.bin\" is not UTF-8 text; file names are taken as UTF-8" +
          kRefused},
         {}, {}, {}},
        {"two card files and no --card", {"other.img 4096"}, {}, {}, {"--drive", "U=other.img", "--kernel", "zImage"},
         2, {"strovane fuse: --drive is given more than once: say which card to fuse with --card L" + kRefused}, {},
         {}, {}},
        {"two card files and --card", {}, {}, {}, {"--drive", "U=u-boot.bin", "--card", "T", "--kernel", "zImage"}, 0,
         {"NOTICE: Fusing image done"}, {"card: T:  {dir}/card.img  disk * 131072 sectors  image file"},
         {{"zImage", kKernelSector}}, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        const Images images = MakeImages(folder);
        MakeSparseCard(folder.Path("card.img"), kCardSectors);
        for (const std::string& file : c.files) {
            // A name ending in a slash becomes a folder.
            if (file.ends_with("/")) {
                std::filesystem::create_directory(folder.Path(file));
            } else if (const std::size_t arrow = file.find(" -> "); arrow != std::string::npos) {
                // The link is made at the name before the arrow and points at the file after it:
                // "link.img -> rootfs.img" makes link.img another name for rootfs.img.
                std::filesystem::create_hard_link(folder.Path(file.substr(arrow + 4)), folder.Path(file.substr(0, arrow)));
            } else {
                // rfind takes the last blank, so a name holding blanks still works: "my zImage
                // 4096" is a 4096-byte file named "my zImage".
                const std::size_t blank = file.rfind(' ');
                MakeImage(folder.Path(file.substr(0, blank)), std::stoul(file.substr(blank + 1)), 7);
            }
        }
        // Each earlier run must fail with status 1; they are there only to leave settings files.
        for (const std::vector<std::string>& before : c.before)
            ASSERT_EQ(RunFuse(before, folder.Path("")).status, 1) << "the run before";
        // Removing an image after its settings were saved leaves the loaded path pointing at
        // nothing.
        for (const std::string& file : c.removed)
            std::filesystem::remove(folder.Path(file));
        // Taken after setup, so a settings file saved over an image by this run would show in the
        // checks below.
        const std::vector<std::uint8_t> bootloaderBefore = ReadAll(images.bootloader);
        const std::vector<std::uint8_t> kernelBefore = ReadAll(images.kernel);

        std::vector<std::string> args{"--drive", "T=card.img"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramRun run = RunFuse(args, folder.Path(""));

        EXPECT_EQ(run.status, c.status) << run.err;
        std::vector<std::string> err;
        for (const std::string& line : c.err)
            err.push_back(InFolder(line, folder));
        // Standard error is compared whole, line by line; standard output only has to hold the
        // listed lines.
        EXPECT_EQ(Lines(run.err), err);
        const std::vector<std::string> out = Lines(run.out);
        for (const std::string& line : c.out) {
            const std::string pattern = InFolder(line, folder);
            // Each expected line is a pattern and passes if any output line matches it, so their
            // order is not checked.
            EXPECT_TRUE(std::any_of(out.begin(), out.end(), [&](const std::string& l) { return Matches(l, pattern); }))
                << pattern << "\n" << run.out;
        }
        // Refusals come before the card is named.
        if (c.status == 2) {
            EXPECT_EQ(run.out.find("card: "), std::string::npos) << "the card is named only when it will be written";
        }

        // The card file keeps its 64 MiB length in every row.
        EXPECT_EQ(std::filesystem::file_size(folder.Path("card.img")), kCardSectors * 512);
        EXPECT_EQ(ReadAll(images.bootloader), bootloaderBefore);
        EXPECT_EQ(ReadAll(images.kernel), kernelBefore);
        // Rows that place nothing expect the whole card to stay zero.
        if (c.card.empty()) {
            const std::vector<std::uint8_t> card = ReadAll(folder.Path("card.img"));
            EXPECT_TRUE(std::all_of(card.begin(), card.end(), [](std::uint8_t b) { return b == 0; }));
        }
        for (const Placed& placed : c.card) {
            SCOPED_TRACE(placed.image);
            // The BL2 empty marker is checked against 1056 zero sectors instead of a file's bytes.
            const bool empty = std::string_view(placed.image) == kBl2Empty.image;
            const std::vector<std::uint8_t> expected =
                empty ? std::vector<std::uint8_t>(1056 * 512, 0) : ReadAll(folder.Path(placed.image));
            EXPECT_TRUE(ReadRange(folder.Path("card.img"), placed.sector * 512, expected.size()) == expected);
        }
        // Files the run must not create, such as the settings file with .dat added.
        for (const std::string& file : c.absent)
            EXPECT_FALSE(std::filesystem::exists(folder.Path(file))) << file;
    }
}

} // namespace

namespace {

TEST(FuseCommand, RefusesADialogSettingsFileWhoseImagePathLoadingPassesOver) {
    TempFolder folder;
    const Images images = MakeImages(folder);
    const std::string longKernel = folder.Path(std::string(120, 'k'));  // over 127 characters in all
    MakeImage(longKernel, 4096, 8);
    MakeSparseCard(folder.Path("card.img"), kCardSectors);
    {
        // The dialog saves a kernel path that the command line's --save-settings would refuse.
        DialogDriver dialog;
        dialog.Browse(&CVEXODlg::OnBnClickedBrowseBootloader, images.bootloader);
        dialog.Browse(&CVEXODlg::OnBnClickedBrowseKernel, longKernel);
        dialog.Save(folder.Path("long.dat"));
    }
    const ProgramRun run = RunFuse({"--drive", "T=card.img", "--settings", "long.dat"}, folder.Path(""));
    // Loading is refused with status 2 rather than fusing without the kernel.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "strovane fuse: --settings long.dat: the kernel path in the file is longer than the 127 "
                       "characters loading takes, so that image would be left out (strovane fuse --help lists the "
                       "options)\n");
    // Nothing reaches the card.
    const std::vector<std::uint8_t> card = ReadAll(folder.Path("card.img"));
    EXPECT_TRUE(std::all_of(card.begin(), card.end(), [](std::uint8_t b) { return b == 0; }));
}

} // namespace
