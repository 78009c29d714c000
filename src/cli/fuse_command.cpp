// "strovane fuse": the main dialog built but never shown, the options put
// into it, then its own START handler. Message boxes and the file dialogs of
// Load and Save are answered by the answerers, which are the only ones here.
// Everything the run will read or write is checked before the first write:
// a file that cannot be used is refused with exit status 2.
#include "cli/exit_status.h"
#include "cli/fuse_command.h"

#include "cli/apply_options.h"
#include "cli/area_report.h"
#include "cli/card_probe.h"
#include "cli/card_record.h"
#include "cli/card_watch.h"
#include "cli/several_cards.h"
#include "cli/fuse_options.h"
#include "cli/image_paths.h"
#include "cli/input_files.h"
#include "cli/reporting_dialog.h"
#include "cli/run_report.h"
#include "cli/settings_paths.h"
#include "device/diagnostic_output.h"
#include "platform/classlib/headless.h"
#include "platform/classlib/modal_answers.h"
#include "platform/process/process.h"
#include "platform/storage/access_notes.h"
#include "platform/storage/drives.h"
#include "platform/text/wide_format.h"

#include <algorithm>
#include <memory>
#include <random>

namespace cli {

namespace {

using platform::text::ToUtf8;

constexpr UINT kButtonsMask = 0x0000000F;  // the buttons of a message box's style

int BadArguments(const std::string& error) {
    std::fprintf(stderr, "strovane fuse: %s (strovane fuse --help lists the options)\n", error.c_str());
    return kExitBadArguments;
}

// What names an image: its option when given, else the settings file.
std::string NamedBy(const ImagePath& image, const FuseOptions& options) {
    if (image.option != nullptr && options.*image.value)
        return std::string(image.option) + ":";
    return "--settings " + *options.settings + ": the " + image.what + " image";
}

// What the command line names besides the card images: a settings file to
// load must be a readable file whose image paths all load, and one to save
// must be a writable regular file or a new one. Load and
// Save themselves are silent, so this is the place to say so.
std::string CheckSettingsFiles(const FuseOptions& options) {
    if (options.settings && !UnreadableFile(FilePath(*options.settings)).empty())
        return "--settings: cannot read \"" + *options.settings + "\"";
    if (options.settings)
        if (const std::optional<std::size_t> path = PassedOverPath(FilePath(*options.settings)))
            return "--settings " + *options.settings + ": the " + kImagePaths[*path].what +
                   " path in the file is longer than the 127 characters loading takes, so that image would be "
                   "left out";
    if (options.saveSettings && !platform::process::CanWriteFile(*options.saveSettings))
        return "--save-settings: cannot write \"" + *options.saveSettings + "\"";
    // A device or any other file that is not a regular one (a card itself,
    // say) never takes the settings text.
    std::error_code error;
    if (options.saveSettings && std::filesystem::exists(FilePath(*options.saveSettings), error) &&
        !std::filesystem::is_regular_file(FilePath(*options.saveSettings), error))
        return "--save-settings: \"" + *options.saveSettings + "\" is not a regular file";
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

platform::classlib::FileDialogAnswer Cancel(const platform::classlib::FileDialogCall&) { return {IDCANCEL, {}}; }

// Runs the Load or Save button with its file dialog answered by this very
// file: the command line names the file it reads or writes, so no default
// extension is added.
void ClickWithFile(CVEXODlg& dialog, int id, const std::string& path) {
    const std::u16string fullPath = std::filesystem::absolute(FilePath(path)).u16string();
    platform::classlib::SetFileDialogHook([&](const platform::classlib::FileDialogCall&) {
        return platform::classlib::FileDialogAnswer{IDOK, fullPath, /*exactName=*/true};
    });
    Click(dialog, id);
    platform::classlib::SetFileDialogHook(Cancel);
}

// Loads the settings file, prints the four image paths it gave, and turns
// the "0" of a slot that received no path into no image.
void LoadSettings(CVEXODlg& dialog, const std::string& file) {
    ClickWithFile(dialog, IDC_LOAD, file);
    for (const ImagePath& image : kImagePaths) {
        CString& path = dialog.*image.member;
        path = CString(LoadedPath(path.Str()));
        std::printf("from %s: %s %s\n", file.c_str(), image.what,
                    path.IsEmpty() ? "(none)" : ToUtf8(path.Str()).c_str());
    }
    std::fflush(stdout);
    if (PathsMovedUp(FilePath(file)))
        std::fprintf(stderr,
                     "strovane fuse: note: \"%s\" holds an empty image path before a later one, so the later paths "
                     "moved up one place on loading\n",
                     file.c_str());
}

static_assert(std::size(kImagePaths) == std::tuple_size_v<LoadedPaths>);

// Every image the run will fuse opens as a readable regular file.
std::string CheckImages(const CVEXODlg& dialog, const FuseOptions& options) {
    for (const ImagePath& image : kImagePaths) {
        const CString& path = dialog.*image.member;
        if (!image.fused || path.IsEmpty())
            continue;
        const std::string problem = UnreadableFile(std::filesystem::path(path.Str()));
        if (!problem.empty()) {
            const std::string shown = image.option != nullptr && options.*image.value ? *(options.*image.value)
                                                                                       : ToUtf8(path.Str());
            return NamedBy(image, options) + " \"" + shown + "\" " + problem;
        }
    }
    return "";
}

// A settings file to save must load back every image path into its own
// place, and must not be one of the files the run reads.
std::string CheckSaveTarget(const CVEXODlg& dialog, const FuseOptions& options) {
    const std::filesystem::path target = FilePath(*options.saveSettings);
    for (const ImagePath& image : kImagePaths) {
        const std::u16string path = (dialog.*image.member).Str();
        if (const std::string reason = UnsavablePath(path); !reason.empty())
            return "--save-settings: the " + std::string(image.what) + " path \"" + ToUtf8(path) +
                   "\" cannot be saved: " + reason;
        if (!path.empty() && SameFile(target, std::filesystem::path(path)))
            return "--save-settings: \"" + *options.saveSettings + "\" is the " + image.what +
                   " image of this run; it would be overwritten";
    }
    for (const ImageDrive& drive : options.drives)
        if (SameFile(target, FilePath(drive.path)))
            return "--save-settings: \"" + *options.saveSettings + "\" is the card image file of drive " +
                   drive.letter + "; it would be overwritten";
    return "";
}

// Saves with "0" for each empty image path, so that the file loads every
// path back into its own place; the run itself still has no image there.
// Save is silent: the file is checked by reading its paths back.
bool SaveSettings(CVEXODlg& dialog, const std::string& file) {
    std::array<CString, std::size(kImagePaths)> paths;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        CString& member = dialog.*kImagePaths[i].member;
        paths[i] = member;
        member = CString(SavedPath(member.Str()));
    }
    ClickWithFile(dialog, IDC_SAVE, file);
    for (std::size_t i = 0; i < paths.size(); ++i)
        dialog.*kImagePaths[i].member = paths[i];

    const std::optional<LoadedPaths> loaded = ReadLoadedPaths(FilePath(file));
    if (!loaded)
        return false;
    for (std::size_t i = 0; i < paths.size(); ++i)
        if ((*loaded)[i] != paths[i].Str())
            return false;
    return true;
}

// The letter the drive list has selected, if any.
std::optional<char> SelectedLetter(const CVEXODlg& dialog) {
    const int item = dialog.m_cbDrive.GetCurSel();
    if (item < 0)
        return std::nullopt;
    CString letter;
    dialog.m_cbDrive.GetLBText(item, letter);
    if (letter.GetLength() != 1)
        return std::nullopt;
    return static_cast<char>(letter.GetAt(0));
}

// The card the run will write, named before anything is written.
void PrintCard(const CVEXODlg& dialog) {
    if (const std::optional<char> letter = SelectedLetter(dialog)) {
        const std::string card = platform::storage::DescribeDrive(*letter);
        if (!card.empty())
            std::printf("card: %s\n", card.c_str());
    }
    std::fflush(stdout);
}

// What START does with the card: fuse it, plan the run (--dry-run), or
// compare the card with what the run would write (verify); or, instead of
// START, the capacity probe alone.
enum class Command { fuse, plan, verify, probe };

std::unique_ptr<CVEXODlg> MakeDialog(Command command, RunReport& report, CardRecord* record) {
    if (command == Command::fuse || command == Command::probe)
        return std::make_unique<CReportingDlg>(report, record);
    // Nothing was fused: the run's completion decides the exit status, but
    // the lines below say what it found.
    report.KeepCompletionQuiet();
    return std::make_unique<CCardAreasDlg>(
        command == Command::plan ? CCardAreasDlg::Mode::plan : CCardAreasDlg::Mode::verify, record);
}

// The probe with a tag and places of its own, its line printed; its outcome
// goes into the record.
ProbeResult RunProbe(CVEXODlg& dialog, RunReport& report, CardRecord* record) {
    std::random_device entropy;
    const std::uint64_t tag = (std::uint64_t{entropy()} << 32) | entropy();
    const std::uint64_t seed = (std::uint64_t{entropy()} << 32) | entropy();
    const ProbeResult result = ProbeCard(dialog, tag, seed);
    const std::string line = ProbeLine(result);
    if (!line.empty()) {
        report.Finish();
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    if (record != nullptr && !line.empty())
        record->SetProbe(line.substr(3));
    return result;
}

// The images the run fuses, for the record.
void RecordImages(const CVEXODlg& dialog, CardRecord& record) {
    for (const ImagePath& image : kImagePaths)
        if (image.fused && !(dialog.*image.member).IsEmpty())
            record.AddImage(image.what, ToUtf8((dialog.*image.member).Str()));
}

const char* ResultText(int status, const ProbeResult& probe) {
    if (probe.outcome == ProbeResult::Outcome::fake)
        return "fake";
    return status == kExitDone ? "done" : status == kExitNothingFused ? "nothing fused" : "failed";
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
    // The record is opened before anything else: a card is never touched
    // without its line.
    std::unique_ptr<CardRecord> record;
    if (options.record) {
        std::string error;
        record = CardRecord::Open(*options.record, command == Command::verify ? "verify"
                                                   : command == Command::probe ? "probe"
                                                   : command == Command::plan  ? "fuse --dry-run"
                                                                               : "fuse",
                                  &error);
        if (!record) {
            std::fprintf(stderr, "strovane fuse: %s\n", error.c_str());
            return kExitNoRecord;
        }
    }
    const platform::classlib::HeadlessSession session;

    RunReport report(stdout, stderr, platform::process::IsTerminal(stdout));
    if (options.progressLines)
        report.SendProgressLines();
    bool countMessages = true;
    platform::classlib::SetMessageBoxHook([&](const platform::classlib::MessageBoxCall& box) {
        // Where the window asks (may the card's file system be unmounted?),
        // the command line goes on; what was done is printed as it is done.
        if ((box.style & kButtonsMask) == MB_YESNO)
            return IDYES;
        report.MessageBox(box.text, box.caption, countMessages);
        return IDOK;
    });
    platform::classlib::SetFileDialogHook(Cancel);
    device::SetDiagnosticWriter([&](std::u16string_view text) { report.Diagnostic(text); });
    platform::storage::SetAccessNoteSink([&](platform::storage::AccessNote kind, const std::string& line) {
        if (kind == platform::storage::AccessNote::done)
            report.AccessDone(line);
        else
            report.AccessReason(line);
    });

    INITCOMMONCONTROLSEX commonControls{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&commonControls);

    int status = kExitFailed;
    ProbeResult probe;
    {
        const std::unique_ptr<CVEXODlg> built = MakeDialog(command, report, record.get());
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
                LoadSettings(dialog, *options.settings);
                countMessages = true;
            }
            ApplyOptions(dialog, options);
            std::string refusal = CheckImages(dialog, options);
            if (refusal.empty() && options.saveSettings)
                refusal = CheckSaveTarget(dialog, options);
            if (!refusal.empty()) {
                status = BadArguments(refusal);
            } else if (options.saveSettings && !SaveSettings(dialog, *options.saveSettings)) {
                report.Note("could not write the settings file \"" + *options.saveSettings + "\"");
            } else {
                PrintCard(dialog);
                if (record) {
                    RecordImages(dialog, *record);
                    if (const std::optional<char> letter = SelectedLetter(dialog))
                        record->SetCard(*letter);
                }
                if (command == Command::probe || options.probe)
                    probe = RunProbe(dialog, report, record.get());
                if (command == Command::probe) {
                    status = probe.outcome == ProbeResult::Outcome::ok ? kExitDone : kExitFailed;
                } else if (options.probe && probe.outcome != ProbeResult::Outcome::ok) {
                    // A card that holds less than it reports is refused before
                    // anything of the images reaches it.
                    status = kExitFailed;
                } else {
                    Click(dialog, IDC_START);
                    report.Finish();
                    status = report.GetOutcome() == RunReport::Outcome::done     ? kExitDone
                             : report.GetOutcome() == RunReport::Outcome::failed ? kExitFailed
                                                                                 : kExitNothingFused;
                    status = PrintAreas(command, dialog, status);
                }
            }
            AfxGetApp()->m_pMainWnd = nullptr;
        }
    }
    platform::classlib::SetMessageBoxHook(nullptr);
    platform::classlib::SetFileDialogHook(nullptr);
    device::SetDiagnosticWriter(nullptr);
    platform::storage::SetAccessNoteSink(nullptr);
    report.Finish();
    if (record) {
        const std::string message = !report.LastMessage().empty() ? report.LastMessage()
                                    : probe.outcome != ProbeResult::Outcome::notChecked ? ProbeLine(probe).substr(3)
                                                                                        : std::string();
        if (!record->Write(ResultText(status, probe), message)) {
            std::fprintf(stderr, "strovane fuse: --record: could not write the line of this card to \"%s\"\n",
                         options.record->c_str());
            return kExitNoRecord;
        }
    }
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
    const std::string command = argv[0];
    const bool verify = command == "verify";
    const bool probe = command == "probe";
    // A run that writes nothing to the card writes no settings file either.
    if ((verify || probe || parsed.options.dryRun) && parsed.options.saveSettings)
        return BadArguments("--save-settings: not with " + (verify || probe ? command : "--dry-run") +
                            ", which writes nothing of the images");
    if (verify && parsed.options.dryRun)
        return BadArguments("--dry-run: verify writes nothing anyway");
    // Every argument is checked before anything is read or written.
    if (const std::string error = CheckSettingsFiles(parsed.options); !error.empty())
        return BadArguments(error);
    if (const std::string error = AddImageDrives(parsed.options); !error.empty())
        return BadArguments(error);
    if ((verify || probe || parsed.options.dryRun) && (parsed.options.watch || parsed.options.probe))
        return BadArguments(parsed.options.watch ? "--watch: only with fuse" : "--probe: only with fuse");
    if (parsed.options.watch)
        return WatchForCards(args, parsed.options);
    FuseOptions options = parsed.options;
    if (const std::string error = options.ResolveCardDevices(); !error.empty())
        return BadArguments(error);
    if (options.SeveralCards())
        return RunSeveralCards(command, args, options);
    return RunHeadless(options, verify                  ? Command::verify
                                : probe                 ? Command::probe
                                : options.dryRun        ? Command::plan
                                                        : Command::fuse);
}

} // namespace cli
