// The image paths of a settings file written by the command line: which
// ones it refuses, and that the four come back into their own slots through
// the file's real text.
#include "cli/settings_paths.h"
#include "engine/settings_text.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace {

// An empty result from UnsavablePath means the path can be saved. Any other result means it
// cannot.
TEST(SettingsPaths, PathsThatWouldNotLoadBackWholeAreNamed) {
    struct Case {
        std::u16string path;
        bool savable;
    };
    // 127 characters is the longest path that can be saved. A space or a tab makes a path
    // unsavable, while a non-ASCII letter does not.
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
            // The saved array owns the strings. file.paths keeps only their c_str pointers, so
            // saved must stay alive until the file has been formatted.
            saved[i] = cli::SavedPath(paths[i]);
            file.paths[i] = saved[i].c_str();
        }
        settings::LoadedSettings loaded;
        // The round trip goes SavedPath, then the real file text, then parsing, then LoadedPath.
        // It must give back the original path in the same slot.
        settings::ParseSettingsFile(settings::FormatSettingsFile(file), loaded);
        for (std::size_t i = 0; i < paths.size(); ++i)
            EXPECT_EQ(cli::LoadedPath(loaded.paths[i].data()), paths[i]) << "path " << i;
    }
}

TEST(SettingsPaths, PathsThatLoadingPassesOverOrMovesUpAreFound) {
    // The steady clock's tick count makes the file name unlikely to clash with another run's file.
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("strovane-passed-over-" +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".dat");
    const auto write = [&file](const settings::FileBytes& bytes) {
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    const std::u16string longest(127, u'k'), tooLong(128, u'k');
    struct Case {
        std::array<const char16_t*, settings::kPathFieldCount> paths;
        std::optional<std::size_t> passedOver;
        bool movedUp;  // an empty path before a given one
    };
    // A "0" entry holds its slot, while an empty one lets a later path move up. In the third row,
    // the too-long path moves up into slot 0, so it is reported passed over at index 0.
    const Case table[] = {
        {{u"/i/u-boot.bin", longest.c_str(), u"0", u"/i/rootfs.img"}, std::nullopt, false},
        {{u"/i/u-boot.bin", tooLong.c_str(), u"0", u"/i/rootfs.img"}, 1, false},
        {{u"", u"", u"", tooLong.c_str()}, 0, true},  // moved up to the first slot
        {{u"0", u"0", u"0", tooLong.c_str()}, 3, false},
        {{u"/i/u-boot.bin", u"/i/zImage", u"", u"/i/rootfs.img"}, std::nullopt, true},
        {{u"", u"/i/zImage", u"0", u"0"}, std::nullopt, true},
        {{u"/i/u-boot.bin", u"/i/zImage", u"/i/fs.cramfs", u"/i/rootfs.img"}, std::nullopt, false},
        {{u"/i/u-boot.bin", u"/i/zImage", u"", u""}, std::nullopt, false},  // nothing after the empty ones
        {{u"", u"", u"", u""}, std::nullopt, false},
    };
    for (std::size_t row = 0; row < std::size(table); ++row) {
        settings::SavedSettings saved;
        saved.paths = table[row].paths;
        write(settings::FormatSettingsFile(saved));
        EXPECT_EQ(cli::PassedOverPath(file), table[row].passedOver) << "row " << row;
        EXPECT_EQ(cli::PathsMovedUp(file), table[row].movedUp) << "row " << row;
    }
    // Text that fills all 2048 bytes without a NUL ends where they do.
    settings::FileBytes full{};
    // The text is ten numbers followed by the paths a, b and c in slots 0 to 2. The rest of the
    // 1024 characters becomes a fourth path of 1024 − 26 = 998 'r' characters. That is longer than
    // 127, so slot 3 is passed over.
    const std::string text = "0 0 0 0 0 0 0 0 0 0 a b c ";
    for (std::size_t i = 0; i < full.size() / 2; ++i)
        full[2 * i] = static_cast<std::uint8_t>(i < text.size() ? text[i] : 'r');
    write(full);
    EXPECT_EQ(cli::PassedOverPath(file), 3u);
    std::filesystem::remove(file);
}

} // namespace
