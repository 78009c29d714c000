// The dialog in front of a card: a card image file stands in for the card
// under drive letter E, and START runs on it as the operator would start it.
#include "device/drive_list_tips.h"
#include "dialog_fixture.h"
#include "platform/classlib/combo_item_tooltips.h"
#include "platform/classlib/control_tooltips.h"
#include "platform/hash/sha256.h"
#include "platform/storage/drives.h"
#include "platform/storage/linux/disk_namespace.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QToolTip>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

constexpr qint64 kSector = 512;
constexpr qint64 kCardSectors = 131072;  // a 64 MiB card

class CardTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        cardPath = dir.filePath("card.img");
        QFile card(cardPath);
        ASSERT_TRUE(card.open(QIODevice::WriteOnly));
        ASSERT_TRUE(card.resize(kCardSectors * kSector));
        card.close();
        const std::string error =
            platform::storage::DiskNamespace::Current().AddImageDrive('E', cardPath.toStdString());
        ASSERT_EQ(error, "");
    }
    void TearDown() override {
        platform::storage::DiskNamespace::Current().RemoveImageDrives();
        DialogTest::TearDown();
    }

    // An image file of length bytes whose every byte says where it lies.
    QString MakeImage(const QString& name, qint64 length, int seed) {
        QByteArray bytes(static_cast<int>(length), '\0');
        for (qint64 i = 0; i < length; ++i)
            bytes[static_cast<int>(i)] = static_cast<char>((i * 7 + i / 251 + seed) & 0xFF);
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(bytes), length);
        return file.fileName();
    }
    QByteArray CardBytes(qint64 sector, qint64 length) const {
        QFile card(cardPath);
        EXPECT_TRUE(card.open(QIODevice::ReadOnly));
        card.seek(sector * kSector);
        return card.read(length);
    }
    static QByteArray FileBytes(const QString& path) {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }
    // Picks drive E in the list as the operator would and clears what the
    // check said about the letters passed on the way.
    void ChooseDriveE() {
        Choose(IDC_DRIVE, 1);
        ASSERT_EQ(Combo(IDC_DRIVE)->currentText(), "E");
        EXPECT_EQ(Edit(IDC_DRIVE_SIZE)->text(), QString("%1 sectors").arg(kCardSectors));
        boxes.clear();
    }

    // Picks drive E, takes the three images in through their Browse buttons
    // and sets the rootfs start sector to 2048, ready for START.
    void PrepareRun(const QString& bootloader, const QString& kernel, const QString& rootfs) {
        ChooseDriveE();
        const std::pair<int, QString> browsed[] = {
            {IDC_BROWSE_BOOTLOADER, bootloader}, {IDC_BROWSE_KERNEL, kernel}, {IDC_BROWSE_ROOTFS, rootfs}};
        for (const auto& [button, path] : browsed) {
            fileDialogAnswer = {IDOK, path.toStdU16String()};
            Button(button)->click();
        }
        Type(IDC_ROOTFS_START_SECTOR, "2048");
        FocusOn(IDC_START);
    }

    // Picks drive E and takes only a root file-system image in, with Browse.
    void PrepareRootfsOnly(const QString& rootfs) {
        ChooseDriveE();
        fileDialogAnswer = {IDOK, rootfs.toStdU16String()};
        Button(IDC_BROWSE_ROOTFS)->click();
    }

    QTemporaryDir dir;
    QString cardPath;
};

// Where the pointer rests on the drive list or the Drive Size box, a tip
// names the card chosen: its letter, image file or device, disk number,
// size and what the system says it is.
TEST_F(CardTest, TheChosenCardIsNamedWhereThePointerRests) {
    InstallDriveListTips();
    const QString described = QString::fromStdString(platform::storage::DescribeDrive('E'));
    ASSERT_TRUE(described.contains(cardPath)) << described.toStdString();
    WithDialog([&] {
        ChooseDriveE();
        for (const int id : {IDC_DRIVE, IDC_DRIVE_SIZE}) {
            SCOPED_TRACE(id);
            QToolTip::hideText();
            QWidget* control = Control(id);
            QTest::mouseMove(control, QPoint(5, 5));
            QTest::mouseMove(control, control->rect().center());
            EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, 5000));
            EXPECT_EQ(QToolTip::text(), described);
        }
    });
    platform::classlib::SetControlToolTipProvider(nullptr);
    platform::classlib::SetComboItemToolTipProvider(nullptr);
}

// A pick that fails leaves no other card's size in the Drive Size box, and
// no tip naming that card.
TEST_F(CardTest, AFailedPickEmptiesTheSizeBox) {
    InstallDriveListTips();
    // The last letter that nothing stands behind on this machine.
    char unused = 'Z';
    while (unused > 'E' && !platform::storage::DescribeDrive(unused).empty())
        --unused;
    ASSERT_GT(unused, 'E');
    WithDialog([&] {
        ChooseDriveE();
        // The arrow key onto it from its neighbour, so that only it is checked.
        QComboBox* drives = Combo(IDC_DRIVE);
        drives->setCurrentIndex(unused - 'D' - 1);
        QTest::keyClick(drives, Qt::Key_Down);
        ASSERT_EQ(drives->currentText(), QString(QChar(unused)));
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Can't read physical drive name"});
        EXPECT_EQ(Edit(IDC_DRIVE_SIZE)->text(), "");
        EXPECT_EQ(dlg->m_nTotalSectors, 0u);
        QToolTip::hideText();
        QTest::mouseMove(Edit(IDC_DRIVE_SIZE), Edit(IDC_DRIVE_SIZE)->rect().center());
        QTest::qWait(1000);
        EXPECT_FALSE(QToolTip::isVisible()) << QToolTip::text().toStdString();
    });
    platform::classlib::SetControlToolTipProvider(nullptr);
    platform::classlib::SetComboItemToolTipProvider(nullptr);
}

// START takes every box in before its drive check shows the members again:
// a path typed and never taken in by leaving a number box is the one fused.
TEST_F(CardTest, ATypedPathIsTheOneStartFuses) {
    const QString bootloader = MakeImage("u-boot.bin", 300000, 1);
    WithDialog([&] {
        ChooseDriveE();
        Type(IDC_BOOTLOADER_PATH, bootloader);
        Button(IDC_START)->click();
        EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Fusing image done"});
        EXPECT_EQ(Edit(IDC_BOOTLOADER_PATH)->text(), bootloader);
    });
    EXPECT_EQ(CardBytes(kCardSectors - 1074, 300000), FileBytes(bootloader));
}

// However START is pressed right after a start sector was typed, the root
// file system goes to that sector: Enter in the box (which never loses the
// focus), a click (the box's loss of the focus and the click arrive
// together), Space on the button reached with Tab.
TEST_F(CardTest, EveryWayOfPressingStartUsesTheTypedStartSector) {
    const QString rootfs = MakeImage("rootfs.img", 65536, 3);
    const struct {
        const char* how;
        std::function<void()> press;
    } ways[] = {
        {"Enter in the box", [this] { QTest::keyClick(Edit(IDC_ROOTFS_START_SECTOR), Qt::Key_Return); }},
        {"a click", [this] { QTest::mouseClick(Button(IDC_START), Qt::LeftButton); }},
        {"Space on the button",
         [this] {
             Button(IDC_START)->setFocus(Qt::TabFocusReason);
             QTest::keyClick(Button(IDC_START), Qt::Key_Space);
         }},
    };
    qint64 sector = 2048;
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        sector += 20000;
        FreshDialog();
        boxes.clear();
        WithDialog([&] {
            PrepareRootfsOnly(rootfs);
            Type(IDC_ROOTFS_START_SECTOR, QString::number(sector));
            way.press();
            QCoreApplication::processEvents();
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Fusing image done"});
        });
        EXPECT_EQ(CardBytes(sector, 65536), FileBytes(rootfs));
    }
    EXPECT_EQ(CardBytes(0, 65536).count('\0'), 65536) << "nothing written from sector 0";
}

// The window writes a root file system by the bmap beside its image, and an
// Android sparse image expanded: the blocks the map leaves out keep what
// the card held there.
TEST_F(CardTest, StartWritesByTheBmapBesideTheImageAndExpandsAnAndroidSparseImage) {
    constexpr qint64 kBlock = 4096, kBlocks = 12, kSector0 = 2048;
    // Blocks 0-1 and 5 hold data; the rest of the image is zeros.
    QByteArray raw(static_cast<int>(kBlock * kBlocks), '\0');
    for (const qint64 block : {0, 1, 5})
        for (qint64 i = 0; i < kBlock; ++i)
            raw[static_cast<int>(block * kBlock + i)] = static_cast<char>((i * 13 + block) & 0xFF);
    const QString rawPath = dir.filePath("rootfs.img");
    QFile rawFile(rawPath);
    ASSERT_TRUE(rawFile.open(QIODevice::WriteOnly));
    rawFile.write(raw);
    rawFile.close();
    const auto digest = [&](qint64 first, qint64 count) {
        return platform::hash::Sha256Of(raw.constData() + first * kBlock, static_cast<std::size_t>(count * kBlock));
    };
    QFile bmap(rawPath + ".bmap");
    ASSERT_TRUE(bmap.open(QIODevice::WriteOnly));
    bmap.write(QString("<?xml version=\"1.0\" ?>\n<bmap version=\"2.0\">\n <ImageSize> %1 </ImageSize>\n"
                       " <BlockSize> %2 </BlockSize>\n <BlocksCount> %3 </BlocksCount>\n"
                       " <MappedBlocksCount> 3 </MappedBlocksCount>\n <ChecksumType> sha256 </ChecksumType>\n"
                       " <BmapFileChecksum> %6 </BmapFileChecksum>\n"
                       " <BlockMap>\n  <Range chksum=\"%4\"> 0-1 </Range>\n  <Range chksum=\"%5\"> 5 </Range>\n"
                       " </BlockMap>\n</bmap>\n")
                   .arg(kBlock * kBlocks)
                   .arg(kBlock)
                   .arg(kBlocks)
                   .arg(QString::fromStdString(digest(0, 2)), QString::fromStdString(digest(5, 1)), QString(64, '0'))
                   .toUtf8());
    bmap.close();
    // The file's own checksum: its digest with those digits as zeros.
    ASSERT_TRUE(bmap.open(QIODevice::ReadWrite));
    QByteArray text = bmap.readAll();
    const std::string own = platform::hash::Sha256Of(text.constData(), static_cast<std::size_t>(text.size()));
    text.replace(QByteArray(64, '0'), QByteArray::fromStdString(own));
    bmap.seek(0);
    bmap.write(text);
    bmap.close();
    const std::string script = std::string(std::getenv("STROVANE_SOURCE_DIR")) + "/tests/support/android_sparse.py";
    ASSERT_EQ(std::system(("python3 " + script + " " + rawPath.toStdString() + " " + rawPath.toStdString() +
                           ".bmap " + dir.filePath("rootfs.simg").toStdString())
                              .c_str()),
              0);

    for (const char* image : {"rootfs.img", "rootfs.simg"}) {
        SCOPED_TRACE(image);
        QFile card(cardPath);
        ASSERT_TRUE(card.open(QIODevice::ReadWrite));
        card.seek(kSector0 * kSector);
        card.write(QByteArray(static_cast<int>(kBlock * kBlocks), '\xEE'));
        card.close();
        FreshDialog();
        boxes.clear();
        WithDialog([&] {
            PrepareRootfsOnly(dir.filePath(image));
            Type(IDC_ROOTFS_START_SECTOR, QString::number(kSector0));
            Button(IDC_START)->click();
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Fusing image done"});
        });
        for (qint64 block = 0; block < kBlocks; ++block) {
            const bool mapped = block <= 1 || block == 5;
            EXPECT_EQ(CardBytes(kSector0 + block * kBlock / kSector, kBlock),
                      mapped ? raw.mid(static_cast<int>(block * kBlock), static_cast<int>(kBlock))
                             : QByteArray(static_cast<int>(kBlock), '\xEE'))
                << "block " << block;
        }
    }
}

// A start sector that is no number stops START with the exchange's message,
// whichever way it was pressed, and nothing is written.
TEST_F(CardTest, ARefusedStartSectorStartsNoRun) {
    const QString rootfs = MakeImage("rootfs.img", 65536, 3);
    for (const bool click : {false, true}) {
        SCOPED_TRACE(click ? "a click" : "Enter in the box");
        FreshDialog();
        boxes.clear();
        WithDialog([&] {
            PrepareRootfsOnly(rootfs);
            Type(IDC_ROOTFS_START_SECTOR, "abc");
            if (click)
                QTest::mouseClick(Button(IDC_START), Qt::LeftButton);
            else
                QTest::keyClick(Edit(IDC_ROOTFS_START_SECTOR), Qt::Key_Return);
            QCoreApplication::processEvents();
            EXPECT_EQ(BoxTexts(), std::vector<std::u16string>{u"Enter a positive integer."});
            EXPECT_EQ(QApplication::focusWidget(), Edit(IDC_ROOTFS_START_SECTOR));
        });
    }
    EXPECT_EQ(CardBytes(0, kCardSectors * kSector).count('\0'), kCardSectors * kSector) << "nothing written";
}

// The whole tool driven from the dialog: drive E picked from the list, the
// three images chosen with Browse, the start sector typed, START pressed.
TEST_F(CardTest, AFullRunFusesEveryImageAndClearsTheRanges) {
    const qint64 bootloaderLength = 300000;
    const qint64 kernelLength = 2000000;
    const qint64 rootfsLength = 9 * 1024 * 1024 + 1000;  // two chunks, the last one short
    const QString bootloader = MakeImage("u-boot.bin", bootloaderLength, 1);
    const QString kernel = MakeImage("zImage", kernelLength, 2);
    const QString rootfs = MakeImage("rootfs.img", rootfsLength, 3);

    // What the dialog shows while "Fusing image done" is up.
    std::vector<QString> shownAtTheEnd;
    platform::classlib::SetMessageBoxHook([&](const platform::classlib::MessageBoxCall& call) {
        boxes.push_back(call);
        if (call.text != u"Fusing image done")
            return IDOK;
        for (int id : {IDC_BL_FROM, IDC_BL_TO, IDC_BL_DRIVE, IDC_KERNEL_FROM, IDC_KERNEL_TO, IDC_KERNEL_DRIVE,
                       IDC_PROGRESS})
            shownAtTheEnd.push_back(Edit(id)->text());
        return IDOK;
    });

    WithDialog([&] {
        PrepareRun(bootloader, kernel, rootfs);
        ASSERT_TRUE(boxes.empty());

        Button(IDC_START)->click();

        ASSERT_EQ(BoxTexts(), std::vector<std::u16string>{u"Fusing image done"});
        EXPECT_EQ(boxes[0].caption, u"NOTICE");
        // T = 131072: BL2 from T - 1074 to the last BL1 sector T - 3; the
        // kernel from T - 9266 over its 3907 sectors.
        EXPECT_EQ(shownAtTheEnd,
                  (std::vector<QString>{"129998", "131069", "E", "121806", "125712", "E", "  100 %"}));
        for (int id : {IDC_BL_FROM, IDC_BL_TO, IDC_BL_DRIVE, IDC_KERNEL_FROM, IDC_KERNEL_TO, IDC_KERNEL_DRIVE,
                       IDC_PROGRESS})
            EXPECT_EQ(Edit(id)->text(), "") << "control " << id;
        EXPECT_EQ(Edit(IDC_ROOTFS_START_SECTOR)->text(), "0");
        EXPECT_EQ(Edit(IDC_DRIVE_SIZE)->text(), QString("%1 sectors").arg(kCardSectors));
    });

    const QByteArray bootloaderBytes = FileBytes(bootloader);
    const QByteArray bl1 = CardBytes(kCardSectors - 18, 8192);
    EXPECT_EQ(bl1.left(8188), bootloaderBytes.left(8188));
    quint32 checksum = 0;
    for (int i = 0; i < 8188; ++i)
        checksum += static_cast<quint8>(bootloaderBytes[i]);
    const QByteArray stored = bl1.mid(8188);
    EXPECT_EQ(stored, QByteArray::fromRawData(reinterpret_cast<const char*>(&checksum), 4));

    const QByteArray bl2 = CardBytes(kCardSectors - 1074, 1056 * kSector);
    EXPECT_EQ(bl2.left(bootloaderLength), bootloaderBytes);
    EXPECT_EQ(bl2.mid(bootloaderLength).count('\0'), 1056 * kSector - bootloaderLength);

    EXPECT_EQ(CardBytes(kCardSectors - 9266, kernelLength), FileBytes(kernel));
    EXPECT_EQ(CardBytes(2048, rootfsLength), FileBytes(rootfs));
    EXPECT_EQ(CardBytes(kCardSectors - 2, 2 * kSector).count('\0'), 2 * kSector) << "eFuse area untouched";
}

// Records what a box shows each time it is painted.
class PaintLog : public QObject {
public:
    explicit PaintLog(QLineEdit* box) : m_box(box) { box->installEventFilter(this); }
    std::vector<QString> texts;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_box && event->type() == QEvent::Paint)
            texts.push_back(m_box->text());
        return false;
    }

private:
    QLineEdit* m_box;
};

// Between rootfs chunks the progress box is painted with each chunk's
// percentage as it is reached, and only what changed is painted: a box
// whose text stays the same is not drawn again for every chunk.
TEST_F(CardTest, EachChunkPaintsItsProgressAndNothingElse) {
    const QString bootloader = MakeImage("u-boot.bin", 300000, 1);
    const QString kernel = MakeImage("zImage", 2000000, 2);
    const QString rootfs = MakeImage("rootfs.img", 3 * 8 * 1024 * 1024 - 5, 3);  // three chunks

    WithDialog([&] {
        PrepareRun(bootloader, kernel, rootfs);
        QCoreApplication::processEvents();
        PaintLog progress(Edit(IDC_PROGRESS));
        PaintLog unchanged(Edit(IDC_ROOTFS_PATH));

        Button(IDC_START)->click();

        ASSERT_EQ(BoxTexts(), std::vector<std::u16string>{u"Fusing image done"});
        for (const char* shown : {"  33 %", "  66 %", "  100 %"})
            EXPECT_NE(std::find(progress.texts.begin(), progress.texts.end(), shown), progress.texts.end())
                << "never painted: " << shown;
        EXPECT_LT(unchanged.texts.size(), 3u) << "the rootfs path box was drawn again for each chunk";
    });
    EXPECT_EQ(CardBytes(2048, 3 * 8 * 1024 * 1024 - 5), FileBytes(rootfs));
}

} // namespace
