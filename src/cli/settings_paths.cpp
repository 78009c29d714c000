#include "cli/settings_paths.h"

#include "platform/text/wide_format.h"
#include "ui/settings_text.h"

#include <algorithm>
#include <fstream>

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

std::optional<LoadedPaths> ReadLoadedPaths(const std::filesystem::path& file) {
    settings::FileBytes bytes{};
    std::ifstream saved(file, std::ios::binary);
    if (!saved.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())) ||
        saved.peek() != std::ifstream::traits_type::eof())
        return std::nullopt;
    settings::LoadedSettings loaded;
    for (auto& slot : loaded.paths)
        std::copy(kNoImagePath.begin(), kNoImagePath.end(), slot.begin());
    settings::ParseSettingsFile(bytes, loaded);
    LoadedPaths paths;
    for (std::size_t i = 0; i < paths.size(); ++i)
        paths[i] = LoadedPath(loaded.paths[i].data());
    return paths;
}

} // namespace cli
