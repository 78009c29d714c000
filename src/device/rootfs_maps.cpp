#include "device/rootfs_maps.h"

#include "platform/compression/image_decoder.h"
#include "platform/hash/sha256.h"
#include "platform/imagemap/bmap_file.h"
#include "platform/imagemap/ext_used_blocks.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

namespace device {

namespace {

using engine::ImageMap;
using engine::ImageRange;
using engine::MapKind;
using engine::MappedImage;

// The suffixes of the compressed forms a run reads, which bmaptool leaves
// off the bmap's name.
constexpr const char* kCompressedSuffixes[] = {".gz", ".xz", ".bz2", ".zst"};

std::string Shown(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

MappedImage Refused(engine::ImageFile& image, std::string why) { return {&image, std::nullopt, std::move(why)}; }

// Whether the file at path begins with a compressed form's signature.
bool Compressed(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::uint8_t head[platform::compression::kSignatureBytes] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    return platform::compression::RecogniseFormat(head, static_cast<std::size_t>(file.gcount())).has_value();
}

// Reads the image's bytes of each range and checks them against the range's
// checksum; the image is then back at its first byte.
std::string CheckRanges(engine::ImageFile& image, const platform::imagemap::Bmap& bmap,
                        const std::vector<ImageRange>& ranges, const std::string& name) {
    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    std::uint64_t position = 0;
    std::string why;
    for (std::size_t i = 0; i < ranges.size() && why.empty(); ++i) {
        const ImageRange& range = ranges[i];
        image.Skip(range.offset - position);
        platform::hash::Digest digest(platform::imagemap::AlgorithmOf(bmap.checksumType));
        for (std::uint64_t left = range.length; left > 0;) {
            const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, piece.size()));
            const std::uint32_t got = image.Read(piece.data(), want);
            digest.Add(piece.data(), got);
            left -= got;
            if (got < want)
                break;
        }
        position = range.End();
        const platform::imagemap::BmapRange& mapped = bmap.ranges[i];
        if (digest.Finish() != mapped.checksum)
            why = "bmap check: " + name + " line " + std::to_string(mapped.line) + ": the image's blocks " +
                  std::to_string(mapped.first) + "-" + std::to_string(mapped.last) +
                  " do not match their checksum (the image is not the one the map was made for, or is damaged)";
    }
    image.SeekToBegin();
    return why;
}

} // namespace

std::optional<std::filesystem::path> BmapBeside(const std::filesystem::path& image) {
    std::vector<std::filesystem::path> candidates{std::filesystem::path(image) += ".bmap"};
    for (const char* suffix : kCompressedSuffixes)
        if (image.extension() == suffix)
            candidates.push_back(std::filesystem::path(image).replace_extension(".bmap"));
    for (const std::filesystem::path& candidate : candidates) {
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
    }
    return std::nullopt;
}

MappedImage RootfsMaps::Map(engine::ImageFile& image) {
    const std::filesystem::path path(image.Path());
    if (AndroidSparseImage::Recognise(image)) {
        if (m_choice.bmap)
            return Refused(image, "bmap check: " + Shown(path) +
                                      " is an Android sparse image, which carries its own map; a bmap maps a raw image");
        m_sparse = std::make_unique<AndroidSparseImage>(image);
        ImageMap map{MapKind::androidSparse, {}, {}, {}};
        if (std::string why = m_sparse->Scan(map.ranges); !why.empty())
            return {m_sparse.get(), std::nullopt, why};
        return {m_sparse.get(), std::move(map), {}};
    }
    if (m_choice.extBitmaps && !m_choice.bmap)
        return ExtMap(image);
    const std::optional<std::filesystem::path> bmap = m_choice.bmap ? m_choice.bmap
                                                      : m_choice.noBmap ? std::nullopt
                                                                        : BmapBeside(path);
    if (bmap)
        return BmapMap(image, *bmap);
    return {&image, std::nullopt, {}};
}

MappedImage RootfsMaps::ExtMap(engine::ImageFile& image) {
    const std::filesystem::path path(image.Path());
    if (Compressed(path))
        return Refused(image, "ext check: --sparse reads the block bitmaps of a plain image, and " + Shown(path) +
                                  " is compressed: unpack it, or fuse it with a bmap");
    platform::imagemap::ExtUsage usage;
    if (std::string why = platform::imagemap::ReadExtUsage(path, usage); !why.empty())
        return Refused(image, why);
    const std::uint64_t length = image.Length();
    if (usage.fileSystemBytes > length)
        return Refused(image, "ext check: the file system in " + Shown(path) + " is " +
                                  std::to_string(usage.fileSystemBytes) + " bytes long; the image holds only " +
                                  std::to_string(length));
    ImageMap map{MapKind::extBitmaps, {}, {}, {}};
    for (const platform::imagemap::ByteRange& used : usage.used)
        map.ranges.push_back({used.offset, used.length});
    return {&image, std::move(map), {}};
}

MappedImage RootfsMaps::BmapMap(engine::ImageFile& image, const std::filesystem::path& file) {
    const std::string name = Shown(file);
    std::ifstream stream(file, std::ios::binary);
    if (!stream.is_open())
        return Refused(image, "bmap check: " + name + " cannot be opened (it does not exist or is not readable)");
    const std::string text{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    if (stream.bad())
        return Refused(image, "bmap check: " + name + " cannot be read");
    platform::imagemap::Bmap bmap;
    if (std::string why = platform::imagemap::ReadBmap(text, name, bmap); !why.empty())
        return Refused(image, why);
    const std::uint64_t length = image.Length();
    if (bmap.imageSize != length)
        return Refused(image, "bmap check: " + name + " maps an image of " + std::to_string(bmap.imageSize) +
                                  " bytes; " + Shown(std::filesystem::path(image.Path())) + " holds " +
                                  std::to_string(length));
    ImageMap map{MapKind::bmap, {}, file.u16string(), platform::hash::Sha256Of(text.data(), text.size())};
    for (const platform::imagemap::BmapRange& range : bmap.ranges) {
        const std::uint64_t offset = range.first * bmap.blockSize;
        map.ranges.push_back({offset, std::min((range.last + 1) * bmap.blockSize, length) - offset});
    }
    if (!bmap.checksumType.empty())
        if (std::string why = CheckRanges(image, bmap, map.ranges, name); !why.empty())
            return Refused(image, why);
    return {&image, std::move(map), {}};
}

} // namespace device
