// Entry point: the command line, then the dialog.
//   strovane [--drive L=PATH]...          the dialog
//   strovane [--drive L=PATH]... --list-drives
//   strovane --version
//   strovane fuse [options]               fusing without a screen
//   strovane verify [options]             a fused card against the images
//   strovane probe [options]              the card's true capacity
#include "cli/board_command.h"
#include "cli/fuse_command.h"
#include "device/drive_list_tips.h"
#include "platform/classlib/startup.h"
#include "platform/process/process.h"
#include "platform/storage/drives.h"
#include "ui/administrator_restart.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The help text, printed alone for --help or -h and after the refusal of an unknown argument; the
// options of fuse are that command's own help.
const char kUsage[] =
    "usage: strovane [--drive L=PATH]... [--list-drives]\n"
    "       strovane fuse [options]   (see strovane fuse --help)\n"
    "       strovane verify [options] (the options of fuse)\n"
    "       strovane probe [options]  (the options of fuse)\n"
    "       strovane boards           the built-in boards and their pieces (fuse --board)\n"
    "\n"
    "  --drive L=PATH   give drive letter L (D to Z) to the card image file PATH\n"
    "  --list-drives    print the drive letters, their devices (with the stable\n"
    "                   /dev/disk/by-id path where the system gives one), disk\n"
    "                   numbers and sizes; a letter stays with its card while the\n"
    "                   card is plugged in, and an unusable card says why\n"
    "  --version        print the version and exit\n"
    "  --help           print this help and exit\n";

// An empty list is no failure: the run still ends with 0 and only a note on standard error, which
// names --drive as a way to give the dialog a card image.
int ListDrives() {
    const auto lines = platform::storage::DescribeDrives();
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    if (lines.empty())
        std::fputs("strovane: no drive letters: no card reader, removable disk or loop device with a backing file "
                   "is attached (an image file can be given with --drive L=PATH)\n",
                   stderr);
    return 0;
}

// Drops the program's name, so the command word becomes the command's first argument: "strovane
// fuse --board x" gives a count of 3 and {"fuse", "--board", "x", null}. The pointers point into
// args' own strings, which is why args is taken by reference and must outlive the call.
int RunFuse(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (std::size_t i = 1; i < args.size(); ++i)
        argv.push_back(args[i].data());
    argv.push_back(nullptr);
    return cli::RunFuseCommand(static_cast<int>(args.size()) - 1, argv.data());
}

} // namespace

int main(int argc, char** argv) {
    // Before anything else: a run as administrator loads no library planted
    // beside the program.
    platform::process::LoadLibrariesFromSystemOnly();
    std::vector<std::string> args = platform::process::Arguments(argc, argv);
    // Only a run with arguments takes the console it was started from; a bare run goes straight to
    // the dialog.
    if (args.size() > 1)
        platform::process::UseStartingConsole();
    // A command word counts only as the first argument, and all that follows it goes to the
    // command unread here, so a --drive after "fuse" is that command's option.
    if (args.size() > 1 && (args[1] == "fuse" || args[1] == "verify" || args[1] == "probe"))
        return RunFuse(args);
    // "boards" is taken only as the sole argument; "strovane boards x" falls into the loop below
    // and is refused as the unknown argument "boards".
    if (args.size() == 2 && args[1] == "boards")
        return cli::ListBoards();

    bool listDrives = false;
    // Arguments act in their order: "--drive bad --help" fails on the drive with 2, while "--help
    // --drive bad" prints the help and ends with 0.
    for (std::size_t i = 1; i < args.size(); ++i) {
        // The dialog's settings and card, kept across a restart as
        // administrator (Windows only; elsewhere an unknown argument).
        if (ui::TakeRestartSettings(args, &i))
            continue;
        const std::string& arg = args[i];
        if (arg == "--list-drives") {
            listDrives = true;
        } else if (arg == "--drive" && i + 1 < args.size()) {
            const std::string& assignment = args[++i];
            // The first character is the letter and the rest after '=' the path; "D=" is too short
            // and refused here, while the letter's range is left to AddImageDrive, whose empty
            // answer means the drive was added.
            const std::string error = assignment.size() > 2 && assignment[1] == '='
                ? platform::storage::AddImageDrive(assignment[0], assignment.substr(2))
                : "expected L=PATH, got \"" + assignment + "\"";
            if (!error.empty()) {
                std::fprintf(stderr, "strovane: --drive: %s\n", error.c_str());
                return 2;
            }
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::puts("strovane " STROVANE_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "strovane: unknown argument \"%s\"\n\n%s", arg.c_str(), kUsage);
            return 2;
        }
    }
    // Acted on only after every argument, so image drives given after --list-drives are listed
    // too.
    if (listDrives)
        return ListDrives();
    InstallDriveListTips();
    return AfxWinMain(argc, argv);
}
