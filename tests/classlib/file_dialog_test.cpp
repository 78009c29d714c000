// The file dialog's filters and default extension, through the hook that
// answers it in tests, and once through the real Qt dialog.
#include "test_dialog.h"

#include "platform/classlib/qt/file_dialog_rules.h"
#include "platform/classlib/file_dialog_rules.h"

#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>

#include <fstream>

namespace classlib_test {
namespace {

using platform::classlib::ToQtNameFilters;
using platform::classlib::WithDefaultExtension;

// Each "|"-separated pair of description and pattern becomes one Qt filter, "description
// (patterns)": "*.*" becomes "*" and ";" between patterns becomes a space, while a description
// with nothing after it, or an empty string, gives no filter at all.
TEST(FileDialogRules, FilterStringsBecomeQtNameFilters) {
    struct Case {
        const char16_t* filter;
        QStringList expected;
    };
    const Case cases[] = {
        {u"Image (*.bin)|*.bin|All(*.*)|*.*||", {"Image (*.bin) (*.bin)", "All(*.*) (*)"}},
        {u"Image (zImage)|zImage|All(*.*)|*.*||", {"Image (zImage) (zImage)", "All(*.*) (*)"}},
        {u"cramfs (*.cramfs)|*.cramfs|All (*.*)|*.*|", {"cramfs (*.cramfs) (*.cramfs)", "All (*.*) (*)"}},
        {u"Settings|*.dat;*.txt||", {"Settings (*.dat *.txt)"}},
        {u"Dangling|", {}},
        {u"", {}},
    };
    // The filter string goes out with each failure, so a failing case can be told from the others.
    for (const Case& c : cases)
        EXPECT_EQ(ToQtNameFilters(c.filter), c.expected) << QString::fromStdU16String(c.filter).toStdString();
}

// An extension is added only when the last path part has no dot, and an empty default adds
// nothing. When opening, a bare name that exists is kept unless the extended name exists too, so
// "u-boot" stays as it is while "both" becomes "both.bin". When saving, "u-boot" gets ".bin" even
// though the bare file is there.
TEST(FileDialogRules, DefaultExtensionOnlyWhenTheNameHasNone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::u16string base = dir.path().toStdU16String() + u"/";
    // These files let the open cases see which of the bare and extended names are on disk.
    std::ofstream(dir.filePath("u-boot").toStdString()) << "x";
    std::ofstream(dir.filePath("both").toStdString()) << "x";
    std::ofstream(dir.filePath("both.bin").toStdString()) << "x";
    struct Case {
        std::u16string path, defExt;
        bool open;
        std::u16string expected;
    };
    const Case cases[] = {
        {base + u"new", u"bin", true, base + u"new.bin"},
        {base + u"u-boot", u"bin", true, base + u"u-boot"},  // the bare file is there, the extended one not
        {base + u"both", u"bin", true, base + u"both.bin"},
        {base + u"u-boot", u"bin", false, base + u"u-boot.bin"},
        {base + u"image.img", u"bin", true, base + u"image.img"},
        {base + u"zImage", u"", true, base + u"zImage"},
        {u"/a.dir/file", u"dat", false, u"/a.dir/file.dat"},  // a dot in a folder name does not count
    };
    for (const Case& c : cases)
        EXPECT_EQ(WithDefaultExtension(c.path, c.defExt, c.open), c.expected);
}

// For its lifetime this object installs a hook that records each file dialog call and returns the
// fixed answer in place of showing a dialog. Its destructor clears the hook, so a later test
// reaches the real Qt dialog.
class FileDialogHook {
public:
    explicit FileDialogHook(platform::classlib::FileDialogAnswer answer) {
        platform::classlib::SetFileDialogHook([this, answer](const platform::classlib::FileDialogCall& call) {
            calls.push_back(call);
            return answer;
        });
    }
    ~FileDialogHook() { platform::classlib::SetFileDialogHook(nullptr); }
    std::vector<platform::classlib::FileDialogCall> calls;
};

TEST(FileDialog, HookAnswersWithArgumentsRecorded) {
    {
        // The answered path "/images/rootfs" has no extension, so "img" is appended to give
        // GetPathName's result.
        FileDialogHook hook({IDOK, u"/images/rootfs"});
        CFileDialog dialog(TRUE, u"img", nullptr, OFN_FILEMUSTEXIST, u"Image (*.img)|*.img|All(*.*)|*.*||");
        EXPECT_EQ(dialog.DoModal(), IDOK);
        EXPECT_EQ(dialog.GetPathName(), u"/images/rootfs.img");
        ASSERT_EQ(hook.calls.size(), 1u);
        EXPECT_TRUE(hook.calls[0].open);
        EXPECT_EQ(hook.calls[0].defExt, u"img");
        EXPECT_EQ(hook.calls[0].flags, OFN_FILEMUSTEXIST);
        EXPECT_EQ(hook.calls[0].filter, u"Image (*.img)|*.img|All(*.*)|*.*||");
    }
    {
        // On IDCANCEL the answered path is not taken and GetPathName stays empty, yet the default
        // file name still reaches the hook.
        FileDialogHook hook({IDCANCEL, u"/ignored"});
        CFileDialog dialog(FALSE, u"dat", u"settings", OFN_OVERWRITEPROMPT, u"Settings (*.dat)|*.dat||");
        EXPECT_EQ(dialog.DoModal(), IDCANCEL);
        EXPECT_EQ(dialog.GetPathName(), u"");
        EXPECT_FALSE(hook.calls[0].open);
        EXPECT_EQ(hook.calls[0].fileName, u"settings");
    }
}

// With no hook set, DoModal runs a real QFileDialog. The zero-delay timer fires inside its event
// loop, where it reads the offered filters, selects the file and accepts.
TEST(FileDialog, RealDialogWithoutHookOffersTheFilters) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString image = dir.filePath("u-boot.bin");
    std::ofstream(image.toStdString()) << "x";
    QStringList offered;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        offered = dialog->nameFilters();
        // An open dialog with OFN_FILEMUSTEXIST is expected to allow only an existing file.
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        dialog->selectFile(image);
        QMetaObject::invokeMethod(dialog, "accept");
    });
    CFileDialog dialog(TRUE, u"bin", nullptr, OFN_FILEMUSTEXIST, u"Image (*.bin)|*.bin|All(*.*)|*.*||");
    EXPECT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(offered, QStringList({"Image (*.bin) (*.bin)", "All(*.*) (*)"}));
    // The selected path already ends in ".bin", so the default extension leaves it unchanged.
    EXPECT_EQ(dialog.GetPathName().Str(), image.toStdU16String());
}

} // namespace
} // namespace classlib_test
