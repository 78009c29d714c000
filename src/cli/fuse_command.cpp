// "strovane fuse": the main dialog built but never shown, the options put
// into it, then its own START handler. Message boxes and the file dialogs of
// Load and Save are answered by the hooks, which are the only answerers here.
#include "cli/fuse_command.h"

#include "cli/apply_options.h"
#include "cli/area_report.h"
#include "cli/several_cards.h"
#include "cli/fuse_options.h"
#include "cli/reporting_dialog.h"
#include "cli/run_report.h"
#include "cli/settings_paths.h"
#include "engine/diagnostic_output.h"
#include "platform/classlib/headless.h"
#include "platform/process/process.h"
#include "platform/storage/drives.h"
#include "platform/classlib/modal_answers.h"
#include "platform/text/wide_format.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace cli {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitBadArguments = 2;
constexpr int kExitNothingFused = 3;

// A file named on the command line (UTF-8), as the system names files.
std::filesystem::path FilePath(const std::string& path) {
    return std::filesystem::path(platform::text::FromUtf8(path));
}

int BadArguments(const std::string& error) {
    std::fprintf(stderr, "strovane fuse: %s\n\n%s", error.c_str(), FuseUsage().c_str());
    return kExitBadArguments;
}

// What the command line names besides the card images: a settings file to
// load must be a readable file, and one to save must be writable. Load and
// Save themselves are silent, so this is the place to say so.
std::string CheckSettingsFiles(const FuseOptions& options) {
    std::error_code isFolder;
    if (options.settings && (std::filesystem::is_directory(FilePath(*options.settings), isFolder) ||
                             !std::ifstream(FilePath(*options.settings), std::ios::binary)))
        return "--settings: cannot read \"" + *options.settings + "\"";
    if (options.saveSettings && !platform::process::CanWriteFile(*options.saveSettings))
        return "--save-settings: cannot write \"" + *options.saveSettings + "\"";
    return "";
}

std::string AddImageDrives(const FuseOptions& options) {
    for (const ImageDrive& drive : options.drives) {
        const std::string error = platform::storage::AddImageDrive(drive.letter, drive.path);
        if (!error.empty())
            return "--drive " + std::string(1, drive.letter) + "=" + drive.path + ": " + error;
    }
    return "";
}

// Presses a button of the dialog: the notification goes through the message
// map, so a file error raised inside the handler gets the platform's own
// file-error box, as it does when the operator clicks.
void Click(CVEXODlg& dialog, int id) {
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

// Runs the Load or Save button with its file dialog answered by path.
void ClickWithFile(CVEXODlg& dialog, int id, const std::string& path) {
    const std::u16string fullPath = std::filesystem::absolute(FilePath(path)).u16string();
    platform::classlib::SetFileDialogHook([&](const platform::classlib::FileDialogCall&) {
        return platform::classlib::FileDialogAnswer{IDOK, fullPath};
    });
    Click(dialog, id);
    platform::classlib::SetFileDialogHook(
        [](const platform::classlib::FileDialogCall&) { return platform::classlib::FileDialogAnswer{IDCANCEL, {}}; });
}

// Save is silent: a settings file is written when it has its 2048 bytes.
bool WasWritten(const std::string& path) {
    std::error_code error;
    return std::filesystem::file_size(FilePath(path), error) == 2048 && !error;
}

// What START does with the card: fuse it, plan the run (--dry-run), or
// compare the card with what the run would write (verify).
enum class Command { fuse, plan, verify };

std::unique_ptr<CVEXODlg> MakeDialog(Command command, RunReport& report) {
    if (command == Command::fuse)
        return std::make_unique<CReportingDlg>(report);
    // Nothing was fused: the run's completion decides the exit status, but
    // the lines below say what it found.
    report.KeepCompletionQuiet();
    return std::make_unique<CCardAreasDlg>(command == Command::plan ? CCardAreasDlg::Mode::plan
                                                                    : CCardAreasDlg::Mode::verify);
}

// A plan is printed when the run would start; the areas checked, always.
int PrintAreas(Command command, const CVEXODlg& dialog, int status) {
    const auto* areas = dynamic_cast<const CCardAreasDlg*>(&dialog);
    if (areas == nullptr || (command == Command::plan && status != kExitDone))
        return status;
    const std::vector<std::string> lines =
        command == Command::plan ? PlanLines(dialog, areas->Areas()) : VerifyLines(areas->Areas());
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    const bool allMatch = std::all_of(areas->Areas().begin(), areas->Areas().end(),
                                      [](const AreaRecord& area) { return area.Matches(); });
    return status == kExitDone && !allMatch ? kExitFailed : status;
}

int RunHeadless(const FuseOptions& options, Command command) {
    const platform::classlib::HeadlessSession session;

    RunReport report(stdout, stderr, platform::process::IsTerminal(stdout));
    bool countMessages = true;
    platform::classlib::SetMessageBoxHook([&](const platform::classlib::MessageBoxCall& box) {
        report.MessageBox(box.text, box.caption, countMessages);
        return IDOK;
    });
    platform::classlib::SetFileDialogHook(
        [](const platform::classlib::FileDialogCall&) { return platform::classlib::FileDialogAnswer{IDCANCEL, {}}; });
    engine::SetDiagnosticWriter([&](std::u16string_view text) { report.Diagnostic(text); });

    INITCOMMONCONTROLSEX commonControls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&commonControls);

    int status = kExitFailed;
    {
        const std::unique_ptr<CVEXODlg> built = MakeDialog(command, report);
        CVEXODlg& dialog = *built;
        if (!dialog.Create(IDD_VEXO_DIALOG)) {
            report.Note("the main dialog cannot be built");
        } else {
            // The template makes the dialog visible; this one is never shown.
            dialog.ShowWindow(SW_HIDE);
            AfxGetApp()->m_pMainWnd = &dialog;
            if (options.settings) {
                // Loading ends with a drive check for the file's drive; what
                // it reports is shown, but the run's own check decides.
                countMessages = false;
                ClickWithFile(dialog, IDC_LOAD, *options.settings);
                countMessages = true;
            }
            ApplyOptions(dialog, options);
            bool saved = true;
            if (options.saveSettings) {
                ClickWithFile(dialog, IDC_SAVE, *options.saveSettings);
                saved = WasWritten(*options.saveSettings);
                if (!saved)
                    report.Note("could not write the settings file \"" + *options.saveSettings + "\"");
                else if (!PathsLoadBackUnchanged({dialog.m_strBootloaderPath.Str(), dialog.m_strKernelPath.Str(),
                                                  dialog.m_strCramfsPath.Str(), dialog.m_strRootfsPath.Str()}))
                    report.Note("note: \"" + *options.saveSettings +
                                "\" will not load back these image paths: an empty path lets the later ones move "
                                "up one place, and a path with blanks or over 127 characters is cut");
            }
            if (saved) {
                Click(dialog, IDC_START);
                report.Finish();
                status = report.GetOutcome() == RunReport::Outcome::done     ? kExitDone
                         : report.GetOutcome() == RunReport::Outcome::failed ? kExitFailed
                                                                             : kExitNothingFused;
                status = PrintAreas(command, dialog, status);
            }
            AfxGetApp()->m_pMainWnd = nullptr;
        }
    }
    platform::classlib::SetMessageBoxHook(nullptr);
    platform::classlib::SetFileDialogHook(nullptr);
    engine::SetDiagnosticWriter(nullptr);
    report.Finish();
    return status;
}

} // namespace

int RunFuseCommand(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const ParseResult parsed = ParseFuseOptions(args);
    if (!parsed.error.empty())
        return BadArguments(parsed.error);
    if (parsed.options.help) {
        std::fputs(FuseUsage().c_str(), stdout);
        return kExitDone;
    }
    const bool verify = std::string(argv[0]) == "verify";
    // A run that writes nothing to the card writes no settings file either.
    if ((verify || parsed.options.dryRun) && parsed.options.saveSettings)
        return BadArguments(std::string("--save-settings: not with ") + (verify ? "verify" : "--dry-run") +
                            ", which writes nothing");
    if (verify && parsed.options.dryRun)
        return BadArguments("--dry-run: verify writes nothing anyway");
    // Every argument is checked before anything is read or written.
    if (const std::string error = CheckSettingsFiles(parsed.options); !error.empty())
        return BadArguments(error);
    if (const std::string error = AddImageDrives(parsed.options); !error.empty())
        return BadArguments(error);
    if (parsed.options.SeveralCards())
        return RunSeveralCards(argv[0], args, parsed.options);
    return RunHeadless(parsed.options, verify                  ? Command::verify
                                       : parsed.options.dryRun ? Command::plan
                                                               : Command::fuse);
}

} // namespace cli
