/*
 * Tells why a path is refused as a place to write, judging by what lies at the name itself, with
 * links not followed. An empty answer, for a regular file or for nothing at all, lets the caller
 * go ahead; anything else is a phrase from KindName or from the lookup's error.
 */
#include "platform/files/written_files.h"

namespace platform::files {

namespace {

// The kinds of file that are not a regular one, as their owner knows them.
const char* KindName(std::filesystem::file_type type) {
    switch (type) {
    case std::filesystem::file_type::directory:
        return "a folder";
    case std::filesystem::file_type::block:
        return "a block device (a disk or a card)";
    case std::filesystem::file_type::character:
        return "a character device";
    case std::filesystem::file_type::fifo:
        return "a named pipe";
    case std::filesystem::file_type::socket:
        return "a socket";
    default:
        return "a file of an unknown kind";
    }
}

} // namespace

std::string RefusedTarget(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::file_type type = std::filesystem::symlink_status(path, error).type();
    // The type is tested before error, so not_found and regular give empty whether or not the
    // lookup left an error.
    if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::regular)
        return "";
    if (type == std::filesystem::file_type::symlink)
        return "a symbolic link, which is not followed";
    if (error)
        return "not a file that can be looked at (" + error.message() + ")";
    return std::string("not a regular file but ") + KindName(type);
}

} // namespace platform::files
