// An image file a fusing run reads, as the system's file object gives it: a
// compressed image reads as the image it holds. Reads and closes raise the
// file object's own error, which leaves the run for the face to show.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace engine {

class ImageFile {
public:
    virtual ~ImageFile() = default;

    // Opens `path` for reading; on failure, gives the system's reason in
    // `error`, naming the file.
    virtual bool Open(const std::u16string& path, std::u16string& error) = 0;
    virtual bool IsOpen() const = 0;
    virtual std::u16string Path() const = 0;
    // The image's length. A compressed image that does not record it is
    // counted first, unpacked once whole, and the count is told as it goes.
    virtual std::uint64_t Length() = 0;
    // Bytes delivered; fewer at the image's end.
    virtual std::uint32_t Read(void* buffer, std::uint32_t bytes) = 0;
    virtual void SeekToBegin() = 0;
    // Passes over the next bytes without delivering them: the parts of an
    // image its map leaves unwritten.
    virtual void Skip(std::uint64_t bytes) = 0;
    virtual void Close() = 0;
    // Closes without ever raising an error.
    virtual void Abort() = 0;
    // Told how a count of the length gets on: done of total; null: not told.
    using CountProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;
    virtual void WatchCount(CountProgress progress) = 0;
};

class ImageMapper;

// The images of a run, one for each step, and what finds the map of the
// root file system's image (none: the image is written whole).
struct RunImages {
    ImageFile* bootloader;
    ImageFile* kernel;
    ImageFile* rootfs;
    ImageMapper* rootfsMaps = nullptr;
};

} // namespace engine
