// A bmap file: the XML block map that bmaptool and image builders write
// beside an image, naming the image's size, its block size and the ranges
// of blocks that hold data, each with the checksum of its bytes. Versions
// 1.0 to 1.2 carry no checksums, 1.3 carries SHA-1 ones, 1.4 and 2.0 (the
// same format) name their checksum type. Read with pugixml; every fault is
// told with the line of the file it lies on.
#pragma once

#include "platform/hash/sha256.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform::imagemap {

struct BmapRange {
    std::uint64_t first = 0, last = 0;  // blocks, both included
    std::string checksum;               // lower-case hexadecimal; empty when the file has none
    std::size_t line = 0;
};

struct Bmap {
    std::string version;
    std::uint64_t imageSize = 0, blockSize = 0, blocksCount = 0, mappedBlocks = 0;
    std::string checksumType;  // "sha256", "sha1", or empty: no checksums
    std::vector<BmapRange> ranges;  // in order, apart, inside the image's blocks
};

// Reads the file's text into bmap and checks it whole: a known version,
// numbers that agree with each other, ranges in order that neither overlap
// nor pass the image's last block, checksums of their type's length, and
// the file's own checksum where it has one. Returns why it is refused,
// starting "bmap check: NAME line N: ", or empty.
std::string ReadBmap(const std::string& text, const std::string& name, Bmap& bmap);

// The digest algorithm of a bmap's checksum type ("sha256" or "sha1").
platform::hash::Digest::Algorithm AlgorithmOf(const std::string& checksumType);

} // namespace platform::imagemap
