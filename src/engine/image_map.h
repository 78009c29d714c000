// The parts of a root file-system image that hold data, when the run knows
// them: a block map made beside the image (bmap), the chunks of an Android
// sparse image, or the blocks an ext2/3/4 file system uses. A run with a map
// writes, reads back and compares only those parts; the card's sectors
// between them keep what they held.
#pragma once

#include "engine/image_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

// Bytes of the image, from its first byte.
struct ImageRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    std::uint64_t End() const { return offset + length; }
    bool operator==(const ImageRange&) const = default;
};

enum class MapKind { bmap, androidSparse, extBitmaps };

struct ImageMap {
    MapKind kind;
    // In order, apart from each other, inside the image; each starts on a
    // sector boundary, so that it goes to whole sectors of the card.
    std::vector<ImageRange> ranges;
    std::u16string file;  // the bmap file read; empty for the other kinds
    std::string sha256;   // that file's SHA-256; empty for the other kinds

    std::uint64_t Bytes() const;
};

// The name a record and the command line give a map's kind: "bmap",
// "android-sparse", "ext".
const char* MapKindName(MapKind kind);

// The run's own image file, read as it is, handed out without owning it:
// the run holds the file, not whoever reads it.
inline std::shared_ptr<ImageFile> Borrowed(ImageFile& image) {
    return std::shared_ptr<ImageFile>(std::shared_ptr<void>(), &image);
}

// What a run reads of its root file-system image and the map it writes by.
struct MappedImage {
    // The image as written: an Android sparse image expanded. Held by the
    // run for as long as it reads it; the file itself stays the run's.
    std::shared_ptr<ImageFile> image;
    std::optional<ImageMap> map;  // none: the image is written whole
    // The check that refused the map and why; empty when there is none.
    std::string refusal;
};

// Finds the map of a root file-system image the run has opened, checks it
// against the image, and reads the image through it; all before the first
// write, so that a bad map refuses the run with nothing written. The image
// is left at its first byte.
class ImageMapper {
public:
    virtual ~ImageMapper() = default;
    virtual MappedImage Map(ImageFile& image) = 0;
};

} // namespace engine
