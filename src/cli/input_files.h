// The files "strovane fuse" is told to read: named on the command line in
// UTF-8, and checked before anything is written, so that a file that cannot
// be used is refused instead of skipped or overwritten.
#pragma once

#include <filesystem>
#include <string>

namespace cli {

// A file named on the command line (UTF-8), as the system names files: on
// Windows through UTF-16, never through the narrow code page.
std::filesystem::path FilePath(const std::string& utf8);

// Why the file at path cannot be read as an image or a settings file (it
// does not exist, is not a regular file, or cannot be read); empty when it can.
std::string UnreadableFile(const std::filesystem::path& path);

// Whether a and b both exist and are one file (the same device and inode),
// whatever names lead to it.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);

} // namespace cli
