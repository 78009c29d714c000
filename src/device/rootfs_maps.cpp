/*
 * Chooses the map a run writes the root file-system image by, and checks that map against the
 * image before anything is written. Map calls Choose and then refuses a map that names no ranges
 * for an image that is not empty. Choose first tries an Android sparse image, then the ext block
 * bitmaps, a named bmap, a bmap found beside the image, or else the whole image. BmapMap turns
 * block ranges into byte ranges clipped to the image's length, and CheckRanges hashes those ranges
 * from the image and rewinds it. Each result is a MappedImage holding the image to read, an
 * optional map and a refusal text that is empty when the map may be used.
 */
#include "device/rootfs_maps.h"

#include "engine/run_plan.h"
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

using engine::Borrowed;
using engine::ImageMap;
using engine::ImageRange;
using engine::MapKind;
using engine::MappedImage;

// The UTF-8 bytes of the path are copied unchanged into a std::string for messages.
std::string Shown(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// A refusal keeps the image but carries no map, along with the reason.
MappedImage Refused(engine::ImageFile& image, std::string why) { return {Borrowed(image), std::nullopt, std::move(why)}; }

// Reads the image's bytes of each range and checks them against the range's
// checksum; the image is then back at its first byte.
std::string CheckRanges(engine::ImageFile& image, const platform::imagemap::Bmap& bmap,
                        const std::vector<ImageRange>& ranges, const std::string& name) {
    // The range is hashed through a 1 MiB piece, read at most that much at a time.
    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    std::uint64_t position = 0;
    std::string why;
    // ranges and bmap.ranges are indexed together, since BmapMap builds one byte range for each
    // bmap range in the same order. The loop stops at the first range that fails.
    for (std::size_t i = 0; i < ranges.size() && why.empty(); ++i) {
        const ImageRange& range = ranges[i];
        const platform::imagemap::BmapRange& mapped = bmap.ranges[i];
        if (mapped.checksum.empty())
            continue;  // a range written unchecked, as its bmap was named
        // The image is only read forward. Skip moves from where the last read stopped to this
        // range's start, so each range must begin at or after the previous one's end.
        image.Skip(range.offset - position);
        platform::hash::Digest digest(platform::imagemap::AlgorithmOf(bmap.checksumType));
        std::uint64_t left = range.length;
        while (left > 0) {
            // For example, a 2.5 MiB range is read as 1 MiB, 1 MiB and then 0.5 MiB.
            const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::uint64_t>(left, piece.size()));
            const std::uint32_t got = image.Read(piece.data(), want);
            digest.Add(piece.data(), got);
            left -= got;
            // A short read means the image ended, so left stays above zero and is reported below.
            if (got < want)
                break;
        }
        // Records where reading stopped, so the next Skip is measured from the real position.
        position = range.End() - left;
        if (left > 0)
            why = "bmap check: the image ends inside blocks " + std::to_string(mapped.first) + "-" +
                  std::to_string(mapped.last) + " of " + name + " line " + std::to_string(mapped.line);
        else if (digest.Finish() != mapped.checksum)
            why = "bmap check: " + name + " line " + std::to_string(mapped.line) + ": the image's blocks " +
                  std::to_string(mapped.first) + "-" + std::to_string(mapped.last) +
                  " do not match their checksum (the image is not the one the map was made for, or is damaged)";
    }
    // Rewinds the image so that the write that follows starts at its first byte.
    image.SeekToBegin();
    return why;
}

} // namespace

std::optional<std::filesystem::path> BmapBeside(const std::filesystem::path& image) {
    // Each pass drops one extension, and the loop ends once a name with no extension has been
    // tried. For example, "rootfs" tries only rootfs.bmap.
    for (std::filesystem::path name = image; !name.filename().empty(); name.replace_extension()) {
        std::error_code error;
        // += appends to the whole name instead of replacing the extension, so rootfs.img gives
        // rootfs.img.bmap.
        const std::filesystem::path candidate = std::filesystem::path(name) += ".bmap";
        if (std::filesystem::is_regular_file(candidate, error))
            return candidate;
        if (!name.has_extension())
            break;
    }
    return std::nullopt;
}

MappedImage RootfsMaps::Map(engine::ImageFile& image) {
    MappedImage mapped = Choose(image);
    // An empty image with an empty map is let through; only a map that would write nothing of a
    // non-empty image is refused.
    if (mapped.refusal.empty() && mapped.map && mapped.map->ranges.empty() && mapped.image->Length() > 0)
        mapped.refusal = std::string("map check: the ") + engine::MapKindName(mapped.map->kind) +
                         " map names no part of the image to write; the run would write nothing of it";
    return mapped;
}

MappedImage RootfsMaps::Choose(engine::ImageFile& image) {
    const std::filesystem::path path(image.Path());
    // The sparse check comes first, so --sparse and a bmap found beside the image never apply to a
    // sparse image.
    if (AndroidSparseImage::Recognise(image)) {
        if (m_choice.bmap)
            return Refused(image, "bmap check: " + Shown(path) +
                                      " is an Android sparse image, which carries its own map; a bmap maps a raw image");
        // The sparse reader wraps the image and becomes the image the MappedImage holds, in place
        // of the borrowed original.
        auto sparse = std::make_shared<AndroidSparseImage>(image);
        // An image past the run's limit is refused by the plan, by its
        // length, without reading it all first.
        if (std::string why = sparse->ReadHeader(); !why.empty() || sparse->Length() >= engine::kRootfsLengthLimit)
            return {sparse, std::nullopt, why};
        ImageMap map{MapKind::androidSparse, {}, {}, {}};
        // Scan fills map.ranges with the parts of the image that the sparse format says hold data.
        if (std::string why = sparse->Scan(map.ranges); !why.empty())
            return {sparse, std::nullopt, why};
        return {sparse, std::move(map), {}};
    }
    // When both --sparse and --bmap are given, the named bmap wins.
    if (m_choice.extBitmaps && !m_choice.bmap)
        return ExtMap(image);
    if (m_choice.bmap)
        return BmapMap(image, *m_choice.bmap, true);
    // --no-bmap turns off only the search beside the image; a bmap named with --bmap has already
    // been handled above.
    if (const std::optional<std::filesystem::path> beside = m_choice.noBmap ? std::nullopt : BmapBeside(path))
        return BmapMap(image, *beside, false);
    // With no map, the whole image is written.
    return {Borrowed(image), std::nullopt, {}};
}

MappedImage RootfsMaps::ExtMap(engine::ImageFile& image) {
    const std::filesystem::path path(image.Path());
    // The bitmaps are read straight from the file at the path, which only works for a plain image.
    if (platform::compression::IsCompressedFile(path))
        return Refused(image, "ext check: --sparse reads the block bitmaps of a plain image, and " + Shown(path) +
                                  " is compressed: unpack it, or fuse it with a bmap");
    platform::imagemap::ExtUsage usage;
    if (std::string why = platform::imagemap::ReadExtUsage(path, usage); !why.empty())
        return Refused(image, why);
    const std::uint64_t length = image.Length();
    // A file system longer than the image would map blocks the image cannot supply.
    if (usage.fileSystemBytes > length)
        return Refused(image, "ext check: the file system in " + Shown(path) + " is " +
                                  std::to_string(usage.fileSystemBytes) + " bytes long; the image holds only " +
                                  std::to_string(length));
    ImageMap map{MapKind::extBitmaps, {}, {}, {}};
    for (const platform::imagemap::ByteRange& used : usage.used)
        map.ranges.push_back({used.offset, used.length});
    return {Borrowed(image), std::move(map), {}};
}

MappedImage RootfsMaps::BmapMap(engine::ImageFile& image, const std::filesystem::path& file, bool named) {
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
    // The map records the bmap's path and the SHA-256 of its text alongside the ranges.
    ImageMap map{MapKind::bmap, {}, file.u16string(), platform::hash::Sha256Of(text.data(), text.size())};
    for (const platform::imagemap::BmapRange& range : bmap.ranges) {
        // Blocks 10 to 12 with a block size of 4096 start at byte 40960 and end at 53248. For an
        // image of 50000 bytes, the end is clipped and the range is 9040 bytes long.
        const std::uint64_t offset = range.first * bmap.blockSize;
        map.ranges.push_back({offset, std::min((range.last + 1) * bmap.blockSize, length) - offset});
    }
    // A bmap that cannot be checked against the image may be a stale one
    // left beside a rebuilt image of the same size: used only when named.
    const bool checked = std::all_of(bmap.ranges.begin(), bmap.ranges.end(),
                                     [](const platform::imagemap::BmapRange& range) { return !range.checksum.empty(); });
    if (!checked && !named)
        return Refused(image, "bmap check: " + name + ", found beside the image, has ranges without checksums, so "
                                                      "nothing shows it was made for this image: name it with --bmap "
                                                      "to write by it, or give --no-bmap");
    // CheckRanges skips ranges without a checksum, which by this point happens only for a bmap
    // named with --bmap.
    if (std::string why = CheckRanges(image, bmap, map.ranges, name); !why.empty())
        return Refused(image, why);
    return {Borrowed(image), std::move(map), {}};
}

} // namespace device
