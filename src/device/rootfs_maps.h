// Which map a run writes its root file-system image by, and the checks that
// map passes against the image before anything is written. In order:
// an Android sparse image carries its own map; a bmap that --bmap names;
// --sparse reads an ext2/3/4 image's block bitmaps; unless --no-bmap, a
// bmap found beside the image as bmaptool finds it, if it checks every range
// (one without checksums is used only when named); without any of them the
// image is written whole. A map that names nothing of an image that holds
// something is refused: it would write nothing and say done.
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
    engine::MappedImage Choose(engine::ImageFile& image);
    engine::MappedImage ExtMap(engine::ImageFile& image);
    // named: given with --bmap, rather than found beside the image.
    engine::MappedImage BmapMap(engine::ImageFile& image, const std::filesystem::path& file, bool named);

    MapChoice m_choice;
};

// The bmap beside an image, as bmaptool looks for it: IMAGE.bmap, then the
// name with its last suffix taken off, and so on (rootfs.img.xz:
// rootfs.img.xz.bmap, rootfs.img.bmap, rootfs.bmap); none when none is there.
std::optional<std::filesystem::path> BmapBeside(const std::filesystem::path& image);

} // namespace device
