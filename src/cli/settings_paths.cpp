#include "cli/settings_paths.h"

#include "platform/text/wide_format.h"
#include "engine/settings_text.h"

#include <algorithm>
#include <fstream>
#include <vector>

namespace cli {

static_assert(std::tuple_size_v<LoadedPaths> == settings::kPathFieldCount);

std::string UnsavablePath(std::u16string_view path) {
    constexpr std::size_t kLongestLoadedPath = settings::kPathSlotUnits - 1;  // and its terminator
    if (path.size() > kLongestLoadedPath)
        return "it is longer than the " + std::to_string(kLongestLoadedPath) + " characters a settings file loads back";
    if (std::any_of(path.begin(), path.end(), platform::text::IsScanSpace))
        return "a settings file cannot hold white space in a path: loading would cut it there";
    return "";
}

std::u16string SavedPath(std::u16string_view path) {
    return std::u16string(path.empty() ? kNoImagePath : path);
}

std::u16string LoadedPath(std::u16string_view saved) {
    return saved == kNoImagePath ? std::u16string() : std::u16string(saved);
}

namespace {

// The file's first 2048 bytes, and whether that is all of it.
struct FileStart {
    settings::FileBytes bytes{};
    bool whole = false;
};

FileStart ReadFileStart(const std::filesystem::path& file) {
    FileStart start;
    std::ifstream stream(file, std::ios::binary);
    stream.read(reinterpret_cast<char*>(start.bytes.data()), static_cast<std::streamsize>(start.bytes.size()));
    start.whole = stream.gcount() == static_cast<std::streamsize>(start.bytes.size()) &&
                  stream.peek() == std::ifstream::traits_type::eof();
    return start;
}

} // namespace

std::optional<LoadedPaths> ReadLoadedPaths(const std::filesystem::path& file) {
    const FileStart start = ReadFileStart(file);
    if (!start.whole)
        return std::nullopt;
    const settings::FileBytes& bytes = start.bytes;
    settings::LoadedSettings loaded;
    for (auto& slot : loaded.paths)
        std::copy(kNoImagePath.begin(), kNoImagePath.end(), slot.begin());
    settings::ParseSettingsFile(bytes, loaded);
    LoadedPaths paths;
    for (std::size_t i = 0; i < paths.size(); ++i)
        paths[i] = LoadedPath(loaded.paths[i].data());
    return paths;
}

namespace {

// One image path of a file's text as loading reads it: its length, and how
// many white-space code units stood before it.
struct PathRun {
    std::size_t length = 0, spaceBefore = 0;
};

// The image paths of the file's text: the runs without white space after
// the ten numbers, up to the first NUL or the end of the 2048 bytes.
std::vector<PathRun> PathRuns(const std::filesystem::path& file) {
    const FileStart start = ReadFileStart(file);
    std::vector<PathRun> paths;
    std::size_t field = 0;
    PathRun run;
    for (std::size_t i = 0; i <= start.bytes.size() && paths.size() < settings::kPathFieldCount; i += 2) {
        const auto unit = i == start.bytes.size() ? u'\0'
                                                  : static_cast<char16_t>(start.bytes[i] | (start.bytes[i + 1] << 8));
        const bool ends = unit == u'\0' || platform::text::IsScanSpace(unit);
        if (!ends) {
            ++run.length;
            continue;
        }
        if (run.length > 0) {
            if (field++ >= settings::kNumberFieldCount)
                paths.push_back(run);
            run = PathRun{};
        }
        if (unit == u'\0')
            break;
        ++run.spaceBefore;
    }
    return paths;
}

} // namespace

std::optional<std::size_t> PassedOverPath(const std::filesystem::path& file) {
    const std::vector<PathRun> paths = PathRuns(file);
    for (std::size_t i = 0; i < paths.size(); ++i)
        if (paths[i].length >= settings::kPathSlotUnits)
            return i;
    return std::nullopt;
}

bool PathsMovedUp(const std::filesystem::path& file) {
    // Save separates the paths by one blank each; two or more stand where an
    // empty path was saved.
    const std::vector<PathRun> paths = PathRuns(file);
    return std::any_of(paths.begin(), paths.end(), [](const PathRun& path) { return path.spaceBefore > 1; });
}

} // namespace cli
