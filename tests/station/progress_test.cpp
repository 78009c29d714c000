// What a person at a terminal sees of a run, and what a script sees: under a
// pseudo-terminal (script(1)) the run shows one line per card with the step,
// percentage, MiB/s and time left; through a pipe the lines are the plain
// ones, with no speed in them. A card's run that a signal ended says so.
#include "cli/card_files.h"
#include "cli/progress_meter.h"
#include "station/station_support.h"
#include "support/other_namespace_mount.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <signal.h>
#include <unistd.h>

namespace {

using cli_test::TempFolder;
using namespace station_test;
using namespace std::chrono_literals;

constexpr std::uint64_t kMiB = 1048576;

TEST(ProgressMeter, ShowsStepPercentSpeedAndTimeLeft) {
    cli::ProgressMeter meter;
    const auto start = cli::ProgressMeter::Clock::now();
    meter.Moved("bootloader", 0, 40 * kMiB, start);
    EXPECT_EQ(meter.Line(), "bootloader    0 %  --.- MiB/s  --:-- left");
    meter.Moved("rootfs", 10 * kMiB, 40 * kMiB, start + 2s);
    EXPECT_EQ(meter.Line(), "rootfs   25 %  5.0 MiB/s  0:06 left");
    meter.Moved("rootfs", 40 * kMiB, 40 * kMiB, start + 400s);
    EXPECT_EQ(meter.Line(), "rootfs  100 %  0.1 MiB/s  0:00 left");
}

// Both card files are sparse and sized in 512-byte sectors. The images sit in the same folder, so
// runs started there can name them by bare file name.
struct Files {
    TempFolder folder;
    Files(std::uint64_t cardBytes, std::uint64_t rootfsBytes) {
        for (const char* name : {"f.img", "g.img"})
            cli_test::MakeSparseCard(folder.Path(name), cardBytes / 512);
        cli_test::MakeImage(folder.Path("u-boot.bin"), 300000, 1);
        cli_test::MakeImage(folder.Path("zImage"), 200000, 2);
        cli_test::MakeImage(folder.Path("rootfs.img"), rootfsBytes, 3);
    }
};

// The image paths are relative, so every run that uses these words must start in the Files folder.
const std::vector<std::string> kImages{"--bootloader", "u-boot.bin", "--kernel", "zImage", "--rootfs", "rootfs.img",
                                       "--start-sector", "2048"};

std::vector<std::string> With(std::vector<std::string> words, const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// How script(1) gets a pseudo-terminal here: where /dev/pts is not mounted
// (a chroot with /dev bound in alone), root mounts a devpts instance of its
// own in a private mount namespace for script's run. Empty when none can be
// had, with *whyNot saying why.
std::vector<std::string> TerminalWords(std::string* whyNot) {
    // A plain script run of `true` exiting 0 shows a pseudo-terminal is already at hand.
    if (RunProgram({"script", "-qfec", "true", "/dev/null"}).status == 0)
        return {"script", "-qfec"};
    // Under sh -c the word after the script becomes $0 and the next $1, so the caller's command
    // and output file are appended after these words.
    const std::vector<std::string> own{
        "unshare", "-m", "--propagation", "unchanged", "sh", "-c",
        std::string(kDropOtherLoopMounts) +
            "mount --make-rprivate /dev && mount -t devpts -o newinstance,ptmxmode=0666 devpts /dev/pts && "
        "mount --bind /dev/pts/ptmx /dev/ptmx && exec script -qfec \"$0\" \"$1\""};
    // The namespaced path is tried once with `true` before any test relies on it.
    std::vector<std::string> check = own;
    check.insert(check.end(), {"true", "/dev/null"});
    if (geteuid() == 0 && RunProgram(check).status == 0)
        return own;
    *whyNot = "no pseudo-terminal here: /dev/pts is not mounted, and only root could mount one of its own";
    return {};
}

// Runs the tool under a pseudo-terminal in folder; what the terminal got.
std::string OnTerminal(const std::vector<std::string>& terminal, const std::string& folder,
                       const std::vector<std::string>& args) {
    // script -c takes one shell command, so the cd and the tool with each argument single-quoted
    // are joined into one string. Running from folder lets the relative names in kImages resolve.
    std::string command = "cd '" + folder + "' && '" + std::getenv("STROVANE_BINARY") + "'";
    for (const std::string& arg : args)
        command += " '" + arg + "'";
    std::vector<std::string> words = terminal;
    // /dev/null is script's typescript file, so only what script writes to its standard output
    // comes back in `out`.
    words.insert(words.end(), {command, "/dev/null"});
    return RunProgram(words).out;
}

TEST(Progress, OnATerminalEachCardHasALineWithSpeedAndTimeLeft) {
    std::string whyNot;
    const std::vector<std::string> terminal = TerminalWords(&whyNot);
    if (terminal.empty())
        GTEST_SKIP() << whyNot;
    // 32 MiB cards with a 12 MiB root file system.
    Files files(32 * kMiB, 12 * kMiB);
    const std::string one =
        OnTerminal(terminal, files.folder.Path(""), With({"fuse", "--drive", "F=f.img"}, kImages));
    EXPECT_NE(one.find("rootfs  100 %  "), std::string::npos) << one;
    EXPECT_NE(one.find(" MiB/s  0:00 left"), std::string::npos) << one;
    EXPECT_NE(one.find("NOTICE: Fusing image done"), std::string::npos) << one;

    // With two cards, each card's lines carry its letter as a prefix.
    const std::string several = OnTerminal(
        terminal, files.folder.Path(""), With({"fuse", "--drive", "F=f.img", "--drive", "G=g.img", "--card", "F", "--card", "G"},
                                    kImages));
    for (const char* card : {"F", "G"}) {
        EXPECT_NE(several.find(std::string(card) + ": rootfs "), std::string::npos) << several;
        EXPECT_NE(several.find(std::string(card) + ": done"), std::string::npos) << several;
    }
    EXPECT_NE(several.find(" MiB/s "), std::string::npos) << several;
    // None of the terminal output may contain the text "progress: ".
    EXPECT_EQ(several.find("progress: "), std::string::npos) << several;
}

// RunCommand's output is not a terminal, so the tool must print percentage lines with a colon
// after the step and no speed, and the two "done" lines one after the other.
TEST(Progress, ThroughAPipeTheLinesArePlain) {
    Files files(32 * kMiB, 12 * kMiB);
    const cli_test::ProgramRun run =
        cli_test::RunCommand("fuse", With({"--drive", "F=f.img", "--drive", "G=g.img", "--card", "F", "--card", "G"},
                                          kImages),
                             files.folder.Path(""));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("MiB/s"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("progress:"), std::string::npos) << run.out;
    for (const char* line : {"F: rootfs:  50 %\n", "F: rootfs:  100 %\n", "G: rootfs:  100 %\n", "F: done\nG: done\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

// The children of pid, from /proc.
std::vector<pid_t> Children(pid_t pid) {
    // This file lists, separated by whitespace, the children of the thread whose id equals pid. It
    // stays empty or unreadable for a missing process, which gives no children.
    std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
    std::vector<pid_t> children;
    for (pid_t child; in >> child;)
        children.push_back(child);
    return children;
}

std::string CommandLine(pid_t pid) {
    // The arguments in cmdline end in NUL bytes; turning each into a space lets "--card G" be
    // found as a substring.
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    for (char& c : text)
        c = c == '\0' ? ' ' : c;
    return text;
}

TEST(Progress, ACardRunKilledByASignalSaysSo) {
    // 256 MiB cards and a 128 MiB root file system keep G's run going long enough to be killed
    // partway through.
    Files files(256 * kMiB, 128 * kMiB);
    Background run(With({"fuse", "--drive", "F=" + files.folder.Path("f.img"), "--drive",
                         "G=" + files.folder.Path("g.img"), "--card", "F", "--card", "G", "--start-sector", "2048",
                         "--rootfs", files.folder.Path("rootfs.img")},
                        {}));
    ASSERT_TRUE(run.WaitFor("G: card: ", 1, 30s)) << run.Output();
    bool killed = false;
    for (const auto deadline = std::chrono::steady_clock::now() + 10s;
         !killed && std::chrono::steady_clock::now() < deadline;) {
        // The card runs are grandchildren: this test spawns the tool, and the tool spawns one
        // process per card. The search is retried until G's run shows up and the kill succeeds, or
        // 10 s pass.
        for (const pid_t parent : Children(getpid()))
            for (const pid_t child : Children(parent))
                if (CommandLine(child).find("--card G") != std::string::npos)
                    killed = kill(child, SIGKILL) == 0;
    }
    ASSERT_TRUE(killed);
    // The tool must exit 1, report G as killed by SIGKILL (signal 9), and still finish F.
    EXPECT_EQ(run.Wait(60s), 1);
    EXPECT_NE(run.Output().find("G: failed: killed by signal 9\n"), std::string::npos) << run.Output();
    EXPECT_NE(run.Output().find("F: done\n"), std::string::npos) << run.Output();
}

} // namespace
