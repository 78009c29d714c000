#include "cli/output_files.h"

#include "cli/image_paths.h"
#include "cli/input_files.h"
#include "platform/files/written_files.h"
#include "platform/storage/drives.h"

#include <filesystem>
#include <vector>

namespace cli {

namespace {

// A file of the run, and what it is to the run in the words of a message.
struct RunFile {
    std::filesystem::path path;
    std::string what;
};

// The image files and card files the run reads or writes.
std::vector<RunFile> ImagesAndCards(const CommandSettings& settings, const FuseOptions& options) {
    std::vector<RunFile> files;
    for (std::size_t i = 0; i < std::size(kImagePaths); ++i)
        if (!settings.paths[i].empty())
            files.push_back({std::filesystem::path(settings.paths[i]),
                             "the " + std::string(kImagePaths[i].what) + " image of this run"});
    for (const ImageDrive& drive : options.drives)
        files.push_back({FilePath(drive.path), "the card image file of drive " + std::string(1, drive.letter)});
    for (const std::string& device : options.cardDevices)
        files.push_back({FilePath(device), "the card given as --card " + device});
    return files;
}

// The file of files that target is; null when it is none of them.
const RunFile* FileAt(const std::filesystem::path& target, const std::vector<RunFile>& files) {
    for (const RunFile& file : files)
        if (SameFile(target, file.path))
            return &file;
    return nullptr;
}

// What target is to the machine's cards when a loop device stands for it
// (any card of the run, given by letter or found by --card all or --watch,
// may be that loop device); empty when none does.
std::string LoopCardBehind(const std::filesystem::path& target) {
    const std::vector<std::string> loops = platform::storage::LoopDevicesOverFile(target.string());
    return loops.empty() ? "" : "the file behind the loop device " + loops.front() + ", a card's bytes";
}

} // namespace

std::string RecordRefusal(const CommandSettings& settings, const FuseOptions& options) {
    const std::string head = "--record: \"" + *options.record + "\" is ";
    const std::filesystem::path record = FilePath(*options.record);
    if (const std::string refused = platform::files::RefusedTarget(record); !refused.empty())
        return head + refused + "; the record is written only to a regular file";
    std::vector<RunFile> files = ImagesAndCards(settings, options);
    if (options.settings)
        files.push_back({FilePath(*options.settings), "the settings file this run loads (--settings)"});
    if (options.saveSettings)
        files.push_back({FilePath(*options.saveSettings), "the settings file this run saves (--save-settings)"});
    if (const RunFile* file = FileAt(record, files))
        return head + file->what + " (the same file, by device and inode); the record's lines would be written into it";
    if (const std::string card = LoopCardBehind(record); !card.empty())
        return head + card + "; the record's lines would be written into it";
    return "";
}

std::string SavedSettingsRefusal(const CommandSettings& settings, const FuseOptions& options) {
    std::vector<RunFile> files = ImagesAndCards(settings, options);
    if (options.record)
        files.push_back({FilePath(*options.record), "the --record file of this run"});
    if (const RunFile* file = FileAt(FilePath(*options.saveSettings), files))
        return "--save-settings: \"" + *options.saveSettings + "\" is " + file->what + "; it would be overwritten";
    if (const std::string card = LoopCardBehind(FilePath(*options.saveSettings)); !card.empty())
        return "--save-settings: \"" + *options.saveSettings + "\" is " + card + "; it would be overwritten";
    return "";
}

} // namespace cli
