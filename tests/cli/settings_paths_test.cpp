// The image paths of a settings file written by the command line: which
// ones it refuses, and that the four come back into their own slots through
// the file's real text.
#include "cli/settings_paths.h"
#include "ui/settings_text.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(SettingsPaths, PathsThatWouldNotLoadBackWholeAreNamed) {
    struct Case {
        std::u16string path;
        bool savable;
    };
    const Case table[] = {
        {u"/i/u-boot.bin", true},
        {u"", true},
        {std::u16string(127, u'a'), true},
        {std::u16string(128, u'a'), false},
        {u"/my images/u-boot.bin", false},
        {u"/i/z\tImage", false},
        {u"C:\\Users\\J\u00fcrgen\\zImage", true},
    };
    for (std::size_t row = 0; row < std::size(table); ++row)
        EXPECT_EQ(cli::UnsavablePath(table[row].path).empty(), table[row].savable) << "row " << row;
}

TEST(SettingsPaths, EveryPathLoadsBackIntoItsOwnSlot) {
    using Paths = std::array<std::u16string, settings::kPathFieldCount>;  // bootloader, kernel, cramfs, rootfs
    const Paths table[] = {
        {u"/i/u-boot.bin", u"/i/zImage", u"/i/fs.cramfs", u"/i/rootfs.img"},
        {u"", u"/i/zImage", u"", u""},                      // the kernel alone stays the kernel
        {u"/i/u-boot.bin", u"/i/zImage", u"", u"/i/rootfs.img"},  // the rootfs stays the rootfs
        {u"", u"", u"", u""},
        {u"", u"", u"", std::u16string(127, u'r')},
    };
    for (const Paths& paths : table) {
        Paths saved;
        settings::SavedSettings file;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            saved[i] = cli::SavedPath(paths[i]);
            file.paths[i] = saved[i].c_str();
        }
        settings::LoadedSettings loaded;
        settings::ParseSettingsFile(settings::FormatSettingsFile(file), loaded);
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(cli::LoadedPath(loaded.paths[i].data()), paths[i]) << "path " << i;
    }
}

} // namespace
