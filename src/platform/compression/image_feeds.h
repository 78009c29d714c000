// A station's one unpacking of a compressed image, fed to each card's run
// (child_stream.h) instead of every card's run unpacking it again. The run
// takes the feed of a file as the file was when the station opened it (its
// size and modification time); the first time it reads that file's image
// from the start, the image comes from the feed. Where the feed ends before
// the image does (the station left this card behind, or ended) or the run
// goes back to the image's start, the run unpacks the file on its own from
// where it is: a feed only ever saves work, never changes the bytes.
#pragma once

#include "platform/compression/counted_lengths.h"
#include "platform/compression/image_decoder.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::compression {

// The feed's framing: each piece of the image led by its length in four
// bytes, least significant first; a length of 0 ends the image.
inline constexpr std::size_t kFeedHeaderBytes = 4;
using FeedHeader = std::array<std::uint8_t, kFeedHeaderBytes>;
inline FeedHeader FeedHeaderOf(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}
inline std::uint32_t FeedPieceLength(const FeedHeader& header) {
    return std::uint32_t{header[0]} | std::uint32_t{header[1]} << 8 | std::uint32_t{header[2]} << 16 |
           std::uint32_t{header[3]} << 24;
}

// This process takes the feed of file on the passed stream of that number.
void TakeImageFeed(const std::filesystem::path& file, const CountedLength& asItWas, std::intptr_t stream);

// The decoder of file's image: from its feed when the file is still as the
// feed's was; else the format's own.
std::unique_ptr<Decoder> DecoderFor(const std::filesystem::path& file, Format format, CompressedSource& source);

// The words that hand a feed to a card's run ("STREAM:SIZE:MODIFIED:PATH"),
// and their reading back.
std::string ImageFeedWords(const std::filesystem::path& file, const CountedLength& asItWas, std::intptr_t stream);
struct ImageFeedGiven {
    std::filesystem::path file;
    CountedLength asItWas;
    std::intptr_t stream = -1;
};
std::optional<ImageFeedGiven> ReadImageFeedWords(const std::string& words);

} // namespace platform::compression
