/*
 * Turns UTF-8 command-line names into paths and checks input files, giving the first failing test
 * as the reason: existence, then the kind of file, then an actual open.
 */
#include "cli/input_files.h"

#include "platform/text/wide_format.h"

#include <fstream>

namespace cli {

std::filesystem::path FilePath(const std::string& utf8) {
    return std::filesystem::path(platform::text::FromUtf8(utf8));
}

std::string UnreadableFile(const std::filesystem::path& path) {
    std::error_code error;
    // With the error code nothing throws, and a status that cannot be got counts as not existing.
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (!std::filesystem::exists(status))
        return "does not exist";
    if (!std::filesystem::is_regular_file(status))
        return "is not a regular file";
    if (!std::ifstream(path, std::ios::binary))
        return "cannot be read";
    return "";
}

bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b) {
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

} // namespace cli
