// One interface for the compressed forms an image may come in (gzip, xz,
// zstd, bzip2), each format in a file of its own behind it. A decoder reads
// the compressed file through a CompressedSource and hands out the image it
// holds as a stream, from the image's first byte; damaged or cut-short data
// is thrown as DamagedData, never delivered.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::compression {

enum class Format { gzip, xz, zstd, bzip2 };

// The compressed file's own bytes, by position. A system error is thrown by
// the file as its own exception and passes through the decoders untouched.
class CompressedSource {
public:
    virtual ~CompressedSource() = default;
    // Reads up to count bytes from position; fewer only at the file's end.
    virtual std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count) = 0;
    virtual std::uint64_t Size() = 0;
};

// The compressed data cannot be unpacked: it is corrupt, or the file ends
// before the data does. detail says which, in the operator's words.
struct DamagedData {
    std::u16string detail;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // The image's length as the format itself records it, found without
    // unpacking the image (xz's index, the content sizes of zstd's frame
    // headers); nullopt when the format or this file does not record it.
    virtual std::optional<std::uint64_t> RecordedLength() = 0;
    // Goes back to the image's first byte.
    virtual void Restart() = 0;
    // Up to count bytes of the image, fewer only at its end, 0 after it. The
    // last call before 0 has also checked the data's own check sums.
    virtual std::size_t Read(std::uint8_t* buffer, std::size_t count) = 0;
};

// The format whose signature the file's first bytes carry, if any.
std::optional<Format> RecogniseFormat(const std::uint8_t* head, std::size_t size);
// How many first bytes RecogniseFormat wants to see.
inline constexpr std::size_t kSignatureBytes = 10;

// Whether the file at path begins with a compressed form's signature; a
// file that cannot be read is not.
bool IsCompressedFile(const std::filesystem::path& path);

// The format's name as the operator knows it: "gzip", "xz", "zstd", "bzip2".
const char16_t* FormatName(Format format);

std::unique_ptr<Decoder> MakeDecoder(Format format, CompressedSource& source);

// The decoders, one per format.
std::unique_ptr<Decoder> MakeGzipDecoder(CompressedSource& source);
std::unique_ptr<Decoder> MakeXzDecoder(CompressedSource& source);
std::unique_ptr<Decoder> MakeZstdDecoder(CompressedSource& source);
std::unique_ptr<Decoder> MakeBzip2Decoder(CompressedSource& source);

// What the decoders throw, in the same words for every format.
DamagedData CutShort(Format format);
DamagedData Corrupt(Format format, const std::string& libraryText = {});

} // namespace platform::compression
