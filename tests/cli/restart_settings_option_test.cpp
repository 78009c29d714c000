// Linux never starts the tool again as administrator, so the option that
// names a restart's settings file is unknown there: the window's command
// line refuses it as it refuses any unknown argument, before any dialog
// opens, and the file it names is neither loaded nor deleted nor changed.
#include "cli/card_files.h"
#include "engine/settings_text.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

TEST(RestartSettingsOption, IsAnUnknownArgumentOnLinux) {
    cli_test::TempFolder folder;
    const std::string file = folder.Path("restart.dat");
    settings::SavedSettings saved;
    saved.numbers[settings::kDriveSelection] = 1;
    saved.paths = {u"/images/u-boot.bin", u"0", u"0", u"/images/rootfs.img"};
    const settings::FileBytes bytes = settings::FormatSettingsFile(saved);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    const std::vector<std::uint8_t> before = cli_test::ReadAll(file);
    ASSERT_EQ(before.size(), settings::kFileBytes);

    // Each command line ends at once where the option is unknown; a program
    // that took it would open the dialog, list the drives or print its
    // version instead.
    const std::vector<std::vector<std::string>> commandLines = {
        {"--restart-settings", file},
        {"--list-drives", "--restart-settings", file},
        {"--restart-settings", file, "--version"},
    };
    for (const std::vector<std::string>& words : commandLines) {
        SCOPED_TRACE(words.front() + " " + words[1]);
        const cli_test::ProgramRun run =
            cli_test::RunCommand(words.front(), std::vector<std::string>(words.begin() + 1, words.end()), folder.Path(""));
        EXPECT_EQ(run.status, 2) << run.err;
        EXPECT_EQ(run.err.substr(0, run.err.find("usage:")), "strovane: unknown argument \"--restart-settings\"\n\n");
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(cli_test::ReadAll(file), before) << "the file is kept as it was";
    }
}

} // namespace
