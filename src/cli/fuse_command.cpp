// "strovane fuse": the settings the window would start with, a settings file
// loaded as its Load button loads one, the options put over them, then the
// run its START begins, with the card and the report of the command line:
// no window and no application object of the window's toolkit are made.
// Everything the run will read or write is checked before the first write:
// a file that cannot be used is refused with exit status 2.
#include "cli/exit_status.h"
#include "cli/fuse_command.h"

#include "cli/area_report.h"
#include "cli/board_command.h"
#include "cli/card_areas.h"
#include "cli/card_probe.h"
#include "cli/card_record.h"
#include "cli/card_watch.h"
#include "cli/command_observer.h"
#include "cli/command_settings.h"
#include "cli/fuse_options.h"
#include "cli/image_paths.h"
#include "cli/input_files.h"
#include "cli/output_files.h"
#include "cli/run_report.h"
#include "cli/settings_paths.h"
#include "cli/several_cards.h"
#include "cli/writing_card.h"
#include "device/card_drive.h"
#include "device/diagnostic_output.h"
#include "device/probe_put_back.h"
#include "device/file_image.h"
#include "device/rootfs_maps.h"
#include "engine/card_layout.h"
#include "engine/fusing_run.h"
#include "platform/classlib/cfile.h"
#include "platform/compression/counted_lengths.h"
#include "platform/compression/image_feeds.h"
#include "platform/files/written_files.h"
#include "platform/process/process.h"
#include "platform/storage/access_notes.h"
#include "platform/storage/card_session.h"
#include "platform/storage/drives.h"
#include "platform/text/wide_format.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

namespace cli {

namespace {

using platform::text::ToUtf8;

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
// must be a writable regular file or a new one, never reached through a
// symbolic link. Load and Save themselves are silent, so this is the place
// to say so.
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
    // A link could lead root's write anywhere, and a device or any other
    // file that is not a regular one (a card itself, say) never takes the
    // settings text.
    if (options.saveSettings)
        if (const std::string refused = platform::files::RefusedTarget(FilePath(*options.saveSettings));
            !refused.empty())
            return "--save-settings: \"" + *options.saveSettings + "\" is " + refused;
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

// The bytes a settings file gives loading; nothing when it cannot be read.
std::optional<settings::FileBytes> SettingsFileBytes(const std::string& file) {
    std::ifstream stream(FilePath(file), std::ios::binary);
    if (!stream)
        return std::nullopt;
    // A shorter file leaves the rest zero; of a longer one only the first
    // 2048 bytes count.
    settings::FileBytes bytes{};
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The images a station's cards fuse, each counted once for all of them.
std::vector<std::filesystem::path> StationImages(const CommandSettings& settings) {
    std::vector<std::filesystem::path> images;
    for (std::size_t i = 0; i < std::size(kImagePaths); ++i)
        if (kImagePaths[i].fused && !settings.paths[i].empty())
            images.emplace_back(settings.paths[i]);
    return images;
}

// The settings the run will take, the settings file's with the options over
// them, for the checks made before any of it is shown or run.
CommandSettings SettingsOfRun(const FuseOptions& options) {
    CommandSettings settings;
    if (options.settings)
        if (const std::optional<settings::FileBytes> bytes = SettingsFileBytes(*options.settings)) {
            settings.Load(*bytes);
            for (std::u16string& path : settings.paths)
                path = LoadedPath(path);
        }
    settings.Apply(options);
    return settings;
}

// Loads the settings file as the window's Load button does, with the drive
// check that loading ends with: what it reports is shown, but the run's own
// check decides. Then prints the four image paths it gave, and turns the "0"
// of a slot that received no path into no image.
void LoadSettings(CommandSettings& settings, const std::string& file, RunReport& report) {
    const std::optional<settings::FileBytes> bytes = SettingsFileBytes(file);
    if (!bytes)
        return;
    settings.Load(*bytes);
    platform::storage::CardSession look(false);
    if (const char16_t* refusal = device::CheckCardDrive(look, settings.Letter()).refusal)
        report.MessageBox(refusal, u"ERROR", /*counts=*/false);
    for (std::size_t i = 0; i < std::size(kImagePaths); ++i) {
        std::u16string& path = settings.paths[i];
        path = LoadedPath(path);
        std::printf("from %s: %s %s\n", file.c_str(), kImagePaths[i].what,
                    path.empty() ? "(none)" : ToUtf8(path).c_str());
    }
    std::fflush(stdout);
    if (PathsMovedUp(FilePath(file)))
        std::fprintf(stderr,
                     "strovane fuse: note: \"%s\" holds an empty image path before a later one, so the later paths "
                     "moved up one place on loading\n",
                     file.c_str());
}

static_assert(std::size(kImagePaths) == std::tuple_size_v<LoadedPaths>);
static_assert(std::size(kImagePaths) == settings::kPathFieldCount);

// Every image the run will fuse opens as a readable regular file.
std::string CheckImages(const CommandSettings& settings, const FuseOptions& options) {
    for (std::size_t i = 0; i < std::size(kImagePaths); ++i) {
        const ImagePath& image = kImagePaths[i];
        const std::u16string& path = settings.paths[i];
        if (!image.fused || path.empty())
            continue;
        const std::string problem = UnreadableFile(std::filesystem::path(path));
        if (!problem.empty()) {
            const std::string shown =
                image.option != nullptr && options.*image.value ? *(options.*image.value) : ToUtf8(path);
            return NamedBy(image, options) + " \"" + shown + "\" " + problem;
        }
    }
    return "";
}

// A settings file to save must load back every image path into its own
// place, and must not be one of the other files of the run.
std::string CheckSaveTarget(const CommandSettings& settings, const FuseOptions& options) {
    for (std::size_t i = 0; i < std::size(kImagePaths); ++i) {
        const std::u16string& path = settings.paths[i];
        if (const std::string reason = UnsavablePath(path); !reason.empty())
            return "--save-settings: the " + std::string(kImagePaths[i].what) + " path \"" + ToUtf8(path) +
                   "\" cannot be saved: " + reason;
    }
    return SavedSettingsRefusal(settings, options);
}

// Saves with "0" for each empty image path, so that the file loads every
// path back into its own place; the run itself still has no image there.
// The file replaces the old one whole (written_files.h) and is checked by
// reading its paths back. Why it could not be saved, or empty.
std::string SaveSettings(const CommandSettings& settings, const std::string& file) {
    CommandSettings saved = settings;
    for (std::u16string& path : saved.paths)
        path = SavedPath(path);
    const settings::FileBytes bytes = saved.Saved();
    if (const std::string why = platform::files::ReplaceWhole(FilePath(file), bytes); !why.empty())
        return "it is " + why;
    const std::optional<LoadedPaths> loaded = ReadLoadedPaths(FilePath(file));
    if (!loaded || *loaded != settings.paths)
        return "it does not load back the image paths written";
    return "";
}

// The card the run will write, named before anything is written.
void PrintCard(std::optional<char> letter) {
    if (letter) {
        const std::string card = platform::storage::DescribeDrive(*letter);
        if (!card.empty())
            std::printf("card: %s\n", card.c_str());
    }
    std::fflush(stdout);
}

// What the run does with the card: fuse it, plan the run (--dry-run), or
// compare the card with what the run would write (verify); or the capacity
// probe alone.
enum class Command { fuse, plan, verify, probe };

// Lines about the card, led by its letter.
void PrintCardLines(RunReport& report, char letter, const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    report.Finish();
    for (const std::string& line : lines)
        std::printf("%c: %s\n", letter, line.c_str());
    std::fflush(stdout);
}

// The probe with a tag and places of its own, its line printed; its outcome
// goes into the record.
ProbeResult RunProbe(const ProbeTarget& target, platform::storage::CardSession& session, RunReport& report,
                     CardRecord* record, const std::vector<platform::storage::WriteRange>* runPlan) {
    std::random_device entropy;
    const std::uint64_t tag = (std::uint64_t{entropy()} << 32) | entropy();
    const std::uint64_t seed = (std::uint64_t{entropy()} << 32) | entropy();
    const ProbeResult result = ProbeCard(target, session, tag, seed, runPlan);
    PrintCardLines(report, target.letter, result.notes);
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
// The images of the run: the window's, or a board's pieces by their names.
void RecordImages(const CommandSettings& settings, const engine::Board* board, const FuseOptions& options,
                  CardRecord& record) {
    if (board != nullptr) {
        for (const auto& [name, file] : options.pieces) {
            const std::u8string full = std::filesystem::absolute(FilePath(file)).u8string();
            const auto piece = std::find_if(board->pieces.begin(), board->pieces.end(),
                                            [&](const engine::BoardPiece& p) { return p.name == name; });
            record.AddImage(name, std::string(full.begin(), full.end()),
                            piece != board->pieces.end() && piece->transform != engine::BoardPiece::Transform::none);
        }
        return;
    }
    for (std::size_t i = 0; i < std::size(kImagePaths); ++i)
        if (kImagePaths[i].fused && !settings.paths[i].empty())
            record.AddImage(kImagePaths[i].what, ToUtf8(settings.paths[i]));
}

const char* ResultText(int status, const ProbeResult& probe) {
    if (probe.outcome == ProbeResult::Outcome::fake)
        return "fake";
    return status == kExitDone ? "done" : status == kExitNothingFused ? "nothing fused" : "failed";
}

int StatusOf(const RunReport& report) {
    return report.GetOutcome() == RunReport::Outcome::done     ? kExitDone
           : report.GetOutcome() == RunReport::Outcome::failed ? kExitFailed
                                                               : kExitNothingFused;
}

// A plan is printed when the run would start; the areas checked, always.
// *verdict gets what a check found, for the record: the first area that
// differs, or that every one matched.
int PrintAreas(Command command, const CardAreas& card, char letter, const engine::RunSettings& settings,
               const engine::Board* board, int status, std::string* verdict) {
    if (command == Command::plan && status != kExitDone)
        return status;
    const std::vector<std::string> lines =
        command != Command::plan ? VerifyLines(card.Areas(), card.RootfsMap())
        : board != nullptr       ? BoardPlanLines(letter, *board, settings.totalSectors, card.Areas())
                                 : PlanLines(letter, settings, card.Areas(), card.RootfsMap());
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    const auto differs =
        std::find_if(card.Areas().begin(), card.Areas().end(), [](const AreaRecord& area) { return !area.Matches(); });
    if (command == Command::verify && status == kExitDone) {
        ULONGLONG sectors = 0;
        for (const AreaRecord& area : card.Areas())
            sectors += area.sectors;
        *verdict = differs != card.Areas().end()
                       ? lines[static_cast<std::size_t>(differs - card.Areas().begin())]
                       : "verified: every area matches (" + std::to_string(sectors) + " sectors compared)";
    }
    return status == kExitDone && differs != card.Areas().end() ? kExitFailed : status;
}

// The map the options ask the root file system to be written by.
device::MapChoice MapChoiceOf(const FuseOptions& options) {
    return {options.bmap ? std::optional(FilePath(*options.bmap)) : std::nullopt, options.noBmap, options.sparse};
}

// The image files of a run, read as the window reads them.
struct RunImageFiles {
    explicit RunImageFiles(const FuseOptions& options) : maps(MapChoiceOf(options)) {}

    CFile bootloaderFile, kernelFile, rootfsFile;
    device::FileImage bootloader{bootloaderFile}, kernel{kernelFile}, rootfs{rootfsFile};
    device::RootfsMaps maps;

    engine::RunImages Images() { return {&bootloader, &kernel, &rootfs, &maps}; }
};

// The run START begins, on the card the drive check passes: the drive
// check's refusal, the run's messages and, with --probe, the capacity
// probe once the run holds the card and before its first write.
int RunOnCard(const FuseOptions& options, Command command, const CommandSettings& settings, const engine::Board* board,
              RunReport& report, CardRecord* record, ProbeResult& probe, std::string* verdict) {
    // Begun before the drive check, whose open of the card is the run's one open.
    platform::storage::CardSession session(command == Command::fuse || command == Command::probe);
    // A board takes the cards it says; the 32-bit sector numbers of a run
    // refuse one of 2^32 sectors or more, which the count holds at its largest.
    const device::CardLimit limit =
        board == nullptr ? device::CardLimit{}
                         : device::CardLimit{board->largestCardSectors != 0
                                                 ? static_cast<std::uint32_t>(std::min<std::uint64_t>(board->largestCardSectors, 0xFFFFFFFE))
                                                 : 0xFFFFFFFEu,
                                             "board " + board->name};
    const device::CheckedDrive checked = device::CheckCardDrive(session, settings.Letter(), limit);
    if (checked.refusal != nullptr) {
        report.MessageBox(checked.refusal, u"ERROR");
        if (!checked.why.empty())
            report.AccessReason(checked.why);
        report.Finish();
        return StatusOf(report);
    }
    // The card the check opened must be the medium the station saw come:
    // one taken out since, or another put in its place, is not fused.
    if (options.medium && session.Medium() != *options.medium) {
        report.MessageBox(u"The card is no longer the one inserted (" + platform::text::FromUtf8(*options.medium) +
                              u"); nothing was written",
                          u"ERROR");
        report.Finish();
        return StatusOf(report);
    }
    const engine::RunSettings runSettings = settings.ForRun(checked.diskNumber, checked.totalSectors);
    const char letter = *settings.Letter();
    const ProbeTarget target{letter, platform::storage::DescribeDrive(letter), device::MediumOf(letter),
                             checked.diskNumber, engine::CardLayout::Of(runSettings)};
    if (command == Command::probe) {
        probe = RunProbe(target, session, report, record, nullptr);
        return probe.outcome == ProbeResult::Outcome::ok ? kExitDone : kExitFailed;
    }

    RunImageFiles files(options);
    CommandObserver observer(report, runSettings, std::u16string(1, static_cast<char16_t>(letter)),
                             /*showsProgress=*/command == Command::fuse);
    std::unique_ptr<WritingCard> writing;
    std::unique_ptr<CardAreas> areas;
    engine::RunCard* card = nullptr;
    if (command == Command::fuse) {
        writing = std::make_unique<WritingCard>(session, checked.diskNumber, report, record);
        card = writing.get();
    } else {
        areas = std::make_unique<CardAreas>(command == Command::plan ? CardAreas::Mode::plan : CardAreas::Mode::verify,
                                            session, checked.diskNumber, record);
        card = areas.get();
    }
    // Once the run holds the card: what an interrupted probe left goes back
    // first, then the probe, if asked for, before anything of the images.
    engine::FusingRun::BeforeFirstWrite probeFirst;
    if (command == Command::fuse)
        probeFirst = [&](const std::vector<platform::storage::WriteRange>& planned) {
            const device::PutBack putBack =
                device::PutBackInterruptedProbes(session, checked.diskNumber, checked.totalSectors, target.medium);
            session.Plan(planned);
            PrintCardLines(report, letter, putBack.lines);
            if (putBack.failed) {
                report.MessageBox(u"An interrupted probe's markers are still on the card; nothing was written",
                                  u"ERROR");
                return false;
            }
            if (!options.probe)
                return true;
            probe = RunProbe(target, session, report, record, &planned);
            // A card that holds less than it reports is refused before
            // anything of the images reaches it.
            return probe.outcome == ProbeResult::Outcome::ok;
        };
    try {
        if (board != nullptr) {
            RunBoard(*board, options, checked.diskNumber, checked.totalSectors, *card, observer, session, probeFirst);
        } else {
            engine::FusingRun run(runSettings, files.Images(), *card, observer);
            run.Run(session, probeFirst);
        }
    } catch (const CFileException& error) {
        // A system error on an image file ends the run, as the window's box does.
        report.MessageBox(error.GetErrorMessage().Str(), u"ERROR");
    }
    report.Finish();
    if (options.probe && probe.outcome != ProbeResult::Outcome::notChecked &&
        probe.outcome != ProbeResult::Outcome::ok)
        return kExitFailed;
    const int status = StatusOf(report);
    return areas ? PrintAreas(command, *areas, letter, runSettings, board, status, verdict) : status;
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

    RunReport report(stdout, stderr, platform::process::IsTerminal(stdout));
    if (options.progressLines)
        report.SendProgressLines();
    // Nothing is fused by a plan or a check: the run's completion decides the
    // exit status, but the lines of the areas say what it found.
    if (command == Command::plan || command == Command::verify)
        report.KeepCompletionQuiet();
    device::SetDiagnosticWriter([&](std::u16string_view text) { report.Diagnostic(text); });
    platform::storage::SetAccessNoteSink([&](platform::storage::AccessNote kind, const std::string& line) {
        if (kind == platform::storage::AccessNote::done)
            report.AccessDone(line);
        else
            report.AccessReason(line);
    });

    int status = kExitFailed;
    ProbeResult probe;
    std::string verdict;
    CommandSettings settings;
    if (options.settings)
        LoadSettings(settings, *options.settings, report);
    settings.Apply(options);
    std::optional<engine::Board> board;
    std::string refusal = options.board ? CheckBoardOptions(options, board) : CheckImages(settings, options);
    if (refusal.empty() && options.saveSettings)
        refusal = CheckSaveTarget(settings, options);
    if (!refusal.empty()) {
        status = BadArguments(refusal);
    } else if (const std::string unsaved = options.saveSettings ? SaveSettings(settings, *options.saveSettings) : "";
               !unsaved.empty()) {
        report.Note("could not write the settings file \"" + *options.saveSettings + "\": " + unsaved);
    } else {
        PrintCard(settings.Letter());
        if (record) {
            RecordImages(settings, board ? &*board : nullptr, options, *record);
            if (const std::optional<char> letter = settings.Letter())
                record->SetCard(*letter);
            // Its first line is on the disk before the card is touched.
            if (!record->Begin()) {
                std::fprintf(stderr, "strovane fuse: --record: could not write the first line of this card to "
                                     "\"%s\"; nothing was written to the card\n",
                             options.record->c_str());
                return kExitNoRecord;
            }
        }
        status = RunOnCard(options, command, settings, board ? &*board : nullptr, report, record.get(), probe, &verdict);
    }
    device::SetDiagnosticWriter(nullptr);
    platform::storage::SetAccessNoteSink(nullptr);
    report.Finish();
    if (record) {
        const std::string message = !verdict.empty()                 ? verdict
                                    : !report.LastMessage().empty() ? report.LastMessage()
                                    : probe.outcome != ProbeResult::Outcome::notChecked ? ProbeLine(probe).substr(3)
                                                                                        : std::string();
        const char* result = !verdict.empty() ? (status == kExitDone ? "verified" : "differs")
                                              : ResultText(status, probe);
        if (!record->Write(result, message)) {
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
    // Before the first card is looked at, and before the processes of
    // several cards or of a watch start, each of which would refuse alone.
    if (parsed.options.record)
        if (const std::string error = RecordRefusal(SettingsOfRun(parsed.options), parsed.options); !error.empty()) {
            std::fprintf(stderr, "strovane fuse: %s\n", error.c_str());
            return kExitNoRecord;
        }
    // A station's count of a compressed image, for this card's run.
    for (const std::string& words : parsed.options.countedLengths)
        if (const auto counted = platform::compression::ReadCountedLengthWords(words))
            platform::compression::TakeCountedLength(counted->first, counted->second);
    for (const std::string& words : parsed.options.imageFeeds)
        if (const auto feed = platform::compression::ReadImageFeedWords(words))
            platform::compression::TakeImageFeed(feed->file, feed->asItWas, feed->stream);
    StationCounts counts(StationImages(SettingsOfRun(parsed.options)), [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    });
    if (parsed.options.watch)
        return WatchForCards(args, parsed.options, counts);
    FuseOptions options = parsed.options;
    if (const std::string error = options.ResolveCardDevices(); !error.empty())
        return BadArguments(error);
    if (options.SeveralCards())
        return RunSeveralCards(command, args, options, counts);
    return RunHeadless(options, verify                  ? Command::verify
                                : probe                 ? Command::probe
                                : options.dryRun        ? Command::plan
                                                        : Command::fuse);
}

} // namespace cli
