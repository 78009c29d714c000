// The files the program writes for the person who runs it, often as root on
// a production line: the per-card record, appended to, and a settings file,
// replaced whole. Neither is written through a symbolic link at its name nor
// into anything but a regular file: a name planted to lead elsewhere, or to
// a disk, a named pipe or a folder, would otherwise have root's write land
// on a card, a system file or another user's file. A file made new gets
// mode 0644, less what the umask takes away, never more.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <string>

namespace platform::files {

// What path is when the program writes nothing there, worded to follow
// "is" ("a symbolic link, which is not followed", "not a regular file but a
// named pipe"); empty when path is a regular file or nothing yet.
std::string RefusedTarget(const std::filesystem::path& path);

// Opens the file at path for appending, made when it is not there; nullptr
// with *why set (what RefusedTarget says, or the system's reason) when it
// cannot be.
std::FILE* OpenToAppend(const std::filesystem::path& path, std::string* why);

// Makes bytes the whole file at path; empty when done, otherwise why not.
// On Linux the bytes go to a new file in the same folder, renamed over path
// once they are on the disk, so that path holds the old file or the new one
// and never a part of either; a symbolic link at path is replaced, not
// followed; a file replaced keeps its owner and no wider permissions than it
// had. On Windows the file is rewritten in place.
std::string ReplaceWhole(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

} // namespace platform::files
