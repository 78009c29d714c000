// The lengths of compressed images that record none of their own (gzip,
// bzip2), counted once for a whole station: the station counts each image
// once and hands the count to every card's run, which then unpacks the
// image once instead of twice. A count holds for the file as it was when
// counted (its size and modification time); a file changed since is
// counted again. A count that is wrong anyway cannot put a wrong image on a
// card: the image must end exactly at its length, or the run reports it
// damaged.
#pragma once

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace platform::compression {

struct CountedLength {
    std::uint64_t fileSize = 0;
    std::int64_t modified = 0;  // the file system's modification time, in its own ticks
    std::uint64_t length = 0;   // the image's bytes, unpacked
};

// The size and modification time of the file now; nothing when it cannot be read.
std::optional<CountedLength> FileAsItIs(const std::filesystem::path& file);

// Whether file's size and modification time are still those of asItWas.
bool StillAsItWas(const std::filesystem::path& file, const CountedLength& asItWas);

// This process takes the count of file (a station's, or its own).
void TakeCountedLength(const std::filesystem::path& file, const CountedLength& counted);

// The count of file taken, when the file is still as it was counted.
std::optional<CountedLength> CountOf(const std::filesystem::path& file);

// The path as the process's own files name it, so that two spellings of
// one file find one count or feed.
std::filesystem::path FileKey(const std::filesystem::path& file);

// Takes the number before the first colon of words like
// "NUMBER:NUMBER:NUMBER:PATH", and the colon; false when there is none.
template <typename Number>
bool TakeWordNumber(std::string_view& text, Number* value) {
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + colon, *value);
    if (error != std::errc() || end != text.data() + colon)
        return false;
    text.remove_prefix(colon + 1);
    return true;
}

// The words that hand a count to a card's run ("LENGTH:SIZE:MODIFIED:PATH"),
// and their reading back; nothing when the words do not read.
std::string CountedLengthWords(const std::filesystem::path& file, const CountedLength& counted);
std::optional<std::pair<std::filesystem::path, CountedLength>> ReadCountedLengthWords(const std::string& words);

} // namespace platform::compression
