/*
 * Keeps the counted image lengths of this process in one map, keyed by FileKey and guarded by a
 * mutex. CountOf hands a count back only while the file's size and modification time still match
 * the stored ones. It also writes a count as "LENGTH:SIZE:MODIFIED:PATH" and reads it back.
 */
#include "platform/compression/counted_lengths.h"

#include "platform/text/wide_format.h"

#include <map>
#include <mutex>

namespace platform::compression {

namespace {

// Guards g_counted for every store and lookup.
std::mutex g_lock;
std::map<std::filesystem::path, CountedLength> g_counted;

} // namespace

std::filesystem::path FileKey(const std::filesystem::path& file) {
    std::error_code error;
    // When the path cannot be made canonical, the path as given is the key.
    std::filesystem::path key = std::filesystem::weakly_canonical(file, error);
    return error ? file : key;
}

std::optional<CountedLength> FileAsItIs(const std::filesystem::path& file) {
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    // The ticks are only compared, never converted. The length is left 0 for the caller to fill
    // in.
    return CountedLength{size, static_cast<std::int64_t>(modified.time_since_epoch().count()), 0};
}

void TakeCountedLength(const std::filesystem::path& file, const CountedLength& counted) {
    const std::lock_guard<std::mutex> hold(g_lock);
    // A new count of the same file replaces the old one.
    g_counted[FileKey(file)] = counted;
}

bool StillAsItWas(const std::filesystem::path& file, const CountedLength& asItWas) {
    const std::optional<CountedLength> now = FileAsItIs(file);
    return now && now->fileSize == asItWas.fileSize && now->modified == asItWas.modified;
}

std::optional<CountedLength> CountOf(const std::filesystem::path& file) {
    std::optional<CountedLength> counted;
    {
        const std::lock_guard<std::mutex> hold(g_lock);
        if (const auto found = g_counted.find(FileKey(file)); found != g_counted.end())
            counted = found->second;
    }
    // The file's state is read after the lock is released, so other threads are not held up by the
    // file system.
    if (!counted || !StillAsItWas(file, *counted))
        return std::nullopt;
    return counted;
}

std::string CountedLengthWords(const std::filesystem::path& file, const CountedLength& counted) {
    // The path goes last because it may hold colons: "1048576:2048:133:/img/a.gz" reads back as
    // length 1048576, size 2048, modified 133 and path /img/a.gz.
    return std::to_string(counted.length) + ":" + std::to_string(counted.fileSize) + ":" +
           std::to_string(counted.modified) + ":" + text::ToUtf8(file.u16string());
}

std::optional<std::pair<std::filesystem::path, CountedLength>> ReadCountedLengthWords(const std::string& words) {
    std::string_view text = words;
    CountedLength counted;
    // After the three numbers, the rest is the path, and an empty one is refused.
    if (!TakeWordNumber(text, &counted.length) || !TakeWordNumber(text, &counted.fileSize) ||
        !TakeWordNumber(text, &counted.modified) || text.empty())
        return std::nullopt;
    return std::make_pair(std::filesystem::path(text::FromUtf8(text)), counted);
}

} // namespace platform::compression
