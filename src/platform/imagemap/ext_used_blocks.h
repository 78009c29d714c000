// The blocks an ext2/3/4 file system in a plain image file uses, read from
// its superblock and block bitmaps with libext2fs (e2fsprogs' own library):
// everything else in the image is free space that a card need not be given.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::imagemap {

struct ByteRange {
    std::uint64_t offset = 0, length = 0;
};

struct ExtUsage {
    std::uint64_t fileSystemBytes = 0;  // blocks times block size
    std::vector<ByteRange> used;        // in order, apart; the boot block and every used block
};

// Reads the file system's use of the image at path into usage. Returns why
// it cannot (not an ext2/3/4 file system, a superblock or bitmap that
// cannot be read), starting "ext check: ", or empty.
std::string ReadExtUsage(const std::filesystem::path& path, ExtUsage& usage);

} // namespace platform::imagemap
