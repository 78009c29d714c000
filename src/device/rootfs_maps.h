// Which map a run writes its root file-system image by, and the checks that
// map passes against the image before anything is written. In order:
// an Android sparse image carries its own map; a bmap that --bmap names;
// --sparse reads an ext2/3/4 image's block bitmaps; unless --no-bmap, a
// bmap found beside the image as bmaptool finds it; without any of them
// the image is written whole.
#pragma once

#include "device/android_sparse_image.h"
#include "engine/image_map.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace device {

// How the operator asked for the map.
struct MapChoice {
    std::optional<std::filesystem::path> bmap;  // --bmap FILE
    bool noBmap = false;                        // --no-bmap: no bmap found beside the image
    bool extBitmaps = false;                    // --sparse
};

class RootfsMaps : public engine::ImageMapper {
public:
    explicit RootfsMaps(MapChoice choice = {}) : m_choice(std::move(choice)) {}
    engine::MappedImage Map(engine::ImageFile& image) override;

private:
    engine::MappedImage ExtMap(engine::ImageFile& image);
    engine::MappedImage BmapMap(engine::ImageFile& image, const std::filesystem::path& file);

    MapChoice m_choice;
    std::unique_ptr<AndroidSparseImage> m_sparse;
};

// The bmap beside an image, as bmaptool looks for it: IMAGE.bmap, and for a
// compressed IMAGE.xz (or .gz, .bz2, .zst) also IMAGE.bmap without the
// suffix; none when neither is there.
std::optional<std::filesystem::path> BmapBeside(const std::filesystem::path& image);

} // namespace device
