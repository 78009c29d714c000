// Which compressed form a file is in, told by its first bytes alone (never
// by its name), and the decoder for each form.
#include "platform/compression/image_decoder.h"

#include "platform/text/wide_format.h"

#include <algorithm>
#include <fstream>

namespace platform::compression {
namespace {

using DecoderMaker = std::unique_ptr<Decoder> (*)(CompressedSource&);

// A signature: bytes that must match at an offset; a mask of 0xFF compares
// the whole byte, a smaller mask some of its bits.
struct SignatureByte {
    std::uint8_t offset, value, mask;
};

struct FormatEntry {
    Format format;
    const char16_t* name;
    DecoderMaker make;
    SignatureByte signature[kSignatureBytes];
    std::size_t signatureLength;
};

// gzip: its magic and the deflate method. xz: the stream header magic.
// zstd: a frame, or the skippable frame that parallel compressors put first
// (0x184D2A50 to 0x184D2A5F). bzip2: "BZh", the block size 1 to 9, then the
// first block's magic (pi) or, for an empty image, the stream's end (sqrt pi).
constexpr FormatEntry kFormats[] = {
    {Format::gzip, u"gzip", MakeGzipDecoder, {{0, 0x1F, 0xFF}, {1, 0x8B, 0xFF}, {2, 0x08, 0xFF}}, 3},
    {Format::xz, u"xz", MakeXzDecoder,
     {{0, 0xFD, 0xFF}, {1, 0x37, 0xFF}, {2, 0x7A, 0xFF}, {3, 0x58, 0xFF}, {4, 0x5A, 0xFF}, {5, 0x00, 0xFF}}, 6},
    {Format::zstd, u"zstd", MakeZstdDecoder, {{0, 0x28, 0xFF}, {1, 0xB5, 0xFF}, {2, 0x2F, 0xFF}, {3, 0xFD, 0xFF}}, 4},
    {Format::zstd, u"zstd", MakeZstdDecoder, {{0, 0x50, 0xF0}, {1, 0x2A, 0xFF}, {2, 0x4D, 0xFF}, {3, 0x18, 0xFF}}, 4},
    {Format::bzip2, u"bzip2", MakeBzip2Decoder,
     {{0, 'B', 0xFF}, {1, 'Z', 0xFF}, {2, 'h', 0xFF}, {4, 0x31, 0xFF}, {5, 0x41, 0xFF}, {6, 0x59, 0xFF},
      {7, 0x26, 0xFF}, {8, 0x53, 0xFF}, {9, 0x59, 0xFF}}, 9},
    {Format::bzip2, u"bzip2", MakeBzip2Decoder,
     {{0, 'B', 0xFF}, {1, 'Z', 0xFF}, {2, 'h', 0xFF}, {4, 0x17, 0xFF}, {5, 0x72, 0xFF}, {6, 0x45, 0xFF},
      {7, 0x38, 0xFF}, {8, 0x50, 0xFF}, {9, 0x90, 0xFF}}, 9},
};

bool BlockSizeDigit(const std::uint8_t* head, std::size_t size) { return size > 3 && head[3] >= '1' && head[3] <= '9'; }

bool Matches(const FormatEntry& entry, const std::uint8_t* head, std::size_t size) {
    const bool bytesMatch = std::all_of(entry.signature, entry.signature + entry.signatureLength, [&](const SignatureByte& b) {
        return b.offset < size && (head[b.offset] & b.mask) == b.value;
    });
    return bytesMatch && (entry.format != Format::bzip2 || BlockSizeDigit(head, size));
}

const FormatEntry& EntryOf(Format format) {
    return *std::find_if(std::begin(kFormats), std::end(kFormats),
                         [&](const FormatEntry& entry) { return entry.format == format; });
}

} // namespace

std::optional<Format> RecogniseFormat(const std::uint8_t* head, std::size_t size) {
    for (const FormatEntry& entry : kFormats)
        if (Matches(entry, head, size))
            return entry.format;
    return std::nullopt;
}

const char16_t* FormatName(Format format) { return EntryOf(format).name; }

std::unique_ptr<Decoder> MakeDecoder(Format format, CompressedSource& source) { return EntryOf(format).make(source); }

DamagedData CutShort(Format format) {
    return {std::u16string(u"the ") + FormatName(format) + u" data ends before the image does: the file is cut short"};
}

DamagedData Corrupt(Format format, const std::string& libraryText) {
    std::u16string detail = std::u16string(u"the ") + FormatName(format) + u" data is corrupt";
    if (!libraryText.empty())
        detail += u": " + text::FromUtf8(libraryText);
    return {detail};
}

bool IsCompressedFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::uint8_t head[kSignatureBytes] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    return RecogniseFormat(head, static_cast<std::size_t>(file.gcount())).has_value();
}

} // namespace platform::compression
