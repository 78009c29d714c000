// The image paths of a settings file as the command line writes and reads
// them. The file separates its four paths (bootloader, kernel, cramfs, root
// file system) by single blanks and loading reads them back as runs without
// white space, so an empty path would let the later ones move up one place;
// the command line writes "0" for it instead, the text loading itself leaves
// in a slot that received no path, and reads "0" back as no image.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

inline constexpr std::u16string_view kNoImagePath = u"0";

// Why path would not load back whole from a settings file (longer than a
// path slot holds, or white space in it); empty when it would.
std::string UnsavablePath(std::u16string_view path);

// The text saved for an image path, and the path a loaded text stands for.
std::u16string SavedPath(std::u16string_view path);
std::u16string LoadedPath(std::u16string_view saved);

// The four image paths a settings file loads, "0" read as no image; nothing
// when the file is not the 2048 bytes a settings file has.
using LoadedPaths = std::array<std::u16string, 4>;
std::optional<LoadedPaths> ReadLoadedPaths(const std::filesystem::path& file);

// The first of the four image paths (0 bootloader ... 3 root file system)
// that the file holds but loading passes over, for being longer than a path
// slot; that image would silently go unfused. Nothing when there is none.
std::optional<std::size_t> PassedOverPath(const std::filesystem::path& file);

// Whether the file holds an empty image path before a given one, which lets
// the later paths move up one place on loading (a file saved by the dialog
// with no cramfs image loads its root file system as the cramfs image).
bool PathsMovedUp(const std::filesystem::path& file);

} // namespace cli
