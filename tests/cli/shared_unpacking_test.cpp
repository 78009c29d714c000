// One unpacking of a compressed image feeding several card runs, in this
// process: a card that takes the image as fast as it comes gets all of it,
// byte for byte, while one that takes nothing is let go once the buffer is
// full instead of holding it back; and a run whose feed ends early, or
// that goes back to the image's start, still reads the whole image, by
// unpacking the file on its own from where it was.
#include "cli/shared_unpacking.h"
#include "cli/card_files.h"
#include "platform/classlib/cfile.h"
#include "platform/compression/image_feeds.h"
#include "support/compressed_files.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

using cli_test::TempFolder;
namespace compression = platform::compression;

// Reads a feed as a card's run gets it: the image's bytes, and whether its
// end came (rather than the stream ending early).
struct FeedRead {
    std::vector<std::uint8_t> bytes;
    bool ended = false;
};

FeedRead ReadFeed(int stream) {
    FeedRead read;
    for (;;) {
        compression::FeedHeader header{};
        std::size_t got = 0;
        while (got < header.size())
            if (const ssize_t n = ::read(stream, header.data() + got, header.size() - got); n > 0)
                got += static_cast<std::size_t>(n);
            else
                return read;
        const std::size_t length = compression::FeedPieceLength(header);
        if (length == 0) {
            read.ended = true;
            return read;
        }
        const std::size_t at = read.bytes.size();
        read.bytes.resize(at + length);
        for (std::size_t done = 0; done < length;)
            if (const ssize_t n = ::read(stream, read.bytes.data() + at + done, length - done); n > 0)
                done += static_cast<std::size_t>(n);
            else
                return read;
    }
}

std::vector<std::uint8_t> ReadImage(const std::string& path, bool backToStart) {
    CFile file;
    EXPECT_TRUE(file.Open(std::filesystem::path(path).u16string().c_str(), CFile::modeRead));
    std::vector<std::uint8_t> image, piece(3 << 20);
    // A look at the first bytes and back to the start, as a run does.
    if (backToStart) {
        file.Read(piece.data(), 4096);
        file.SeekToBegin();
    }
    while (const UINT got = file.Read(piece.data(), static_cast<UINT>(piece.size())))
        image.insert(image.end(), piece.begin(), piece.begin() + got);
    return image;
}

TEST(SharedUnpacking, AFastCardGetsTheWholeImageAndASlowOneIsLetGoAfterTheBuffer) {
    TempFolder folder;
    constexpr std::size_t kPieces = 4;
    const std::size_t length = (kPieces + 12) * cli::SharedUnpacking::kPieceBytes + 12345;
    const std::vector<std::uint8_t> image = testing_files::ImageBytes(length, 7);
    testing_files::WriteAll(folder.Path("rootfs.img"), image);
    testing_files::Compress(testing_files::kCompressors[0], folder.Path("rootfs.img"), folder.Path("rootfs.img.gz"));

    cli::SharedUnpacking shared(folder.Path("rootfs.img.gz"), 2, kPieces);
    ASSERT_TRUE(shared.Feeds());
    // The runs' ends, as the card processes would hold them.
    const int fast = ::dup(static_cast<int>(shared.Stream(0).ChildEnd()));
    const int slow = ::dup(static_cast<int>(shared.Stream(1).ChildEnd()));
    shared.Start();
    const FeedRead all = ReadFeed(fast);
    EXPECT_TRUE(all.ended);
    EXPECT_TRUE(all.bytes == image) << all.bytes.size() << " of " << image.size() << " bytes";
    // The slow card took nothing while the fast one took it all: it was let
    // go with what was on its way, a start of the image and no end.
    const FeedRead some = ReadFeed(slow);
    EXPECT_FALSE(some.ended);
    EXPECT_LT(some.bytes.size(), image.size());
    EXPECT_TRUE(std::equal(some.bytes.begin(), some.bytes.end(), image.begin()));
    ::close(fast);
    ::close(slow);
}

TEST(SharedUnpacking, ARunWhoseFeedEndsEarlyOrThatGoesBackReadsTheWholeImage) {
    TempFolder folder;
    const std::vector<std::uint8_t> image = testing_files::ImageBytes(24 << 20, 9);
    testing_files::WriteAll(folder.Path("rootfs.img"), image);
    for (const testing_files::Compressor& compressor : testing_files::kCompressors) {
        SCOPED_TRACE(compressor.name);
        const std::string packed = folder.Path(std::string("rootfs.img") + compressor.suffix);
        testing_files::Compress(compressor, folder.Path("rootfs.img"), packed);
        const struct {
            const char* name;
            std::size_t fed;  // bytes of the image fed before the feed ends
            bool backToStart;
        } kCases[] = {
            {"fed whole, looked at first", image.size(), true},
            {"fed 5 MiB", 5 << 20, false},
            {"fed 5 MiB, looked at first", 5 << 20, true},
            {"fed 20 MiB, more than is kept", 20 << 20, false},
            {"fed nothing", 0, true},
        };
        for (const auto& c : kCases) {
            SCOPED_TRACE(c.name);
            platform::process::ChildStream stream;
            ASSERT_TRUE(stream.IsOpen());
            std::thread feeder([&] {
                for (std::size_t at = 0; at < c.fed; at += 1 << 20) {
                    const std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(1 << 20, c.fed - at));
                    const compression::FeedHeader header = compression::FeedHeaderOf(n);
                    if (!stream.Write(header.data(), header.size()) || !stream.Write(image.data() + at, n))
                        return;
                }
                if (c.fed == image.size()) {
                    const compression::FeedHeader end = compression::FeedHeaderOf(0);
                    stream.Write(end.data(), end.size());
                }
                stream.Close();
            });
            compression::TakeImageFeed(packed, *compression::FileAsItIs(packed), stream.ChildEnd());
            EXPECT_TRUE(ReadImage(packed, c.backToStart) == image);
            feeder.join();
        }
    }
}

} // namespace
