#include "platform/compression/image_feeds.h"

#include "platform/process/child_stream.h"
#include "platform/text/wide_format.h"

#include <algorithm>

#include <map>
#include <mutex>
#include <vector>

namespace platform::compression {

namespace {

// The feed of one file, shared by every opening of the file in the run: the
// run opens an image more than once (to check it, to find its map, to write
// it), and each opening reads it from its start. The first bytes fed are
// kept, so that every opening that reads within them takes them from here;
// an opening that falls behind what is no longer kept unpacks the file on
// its own.
struct Feed {
    static constexpr std::size_t kKeptBytes = std::size_t{16} << 20;

    CountedLength asItWas;
    std::intptr_t stream = -1;
    std::mutex lock;
    std::vector<std::uint8_t> kept;
    bool keeping = true;
    std::uint64_t received = 0;  // bytes of the image fed so far
    std::uint32_t pieceLeft = 0;
    bool ended = false;   // the image's end came
    bool broken = false;  // the feed ended before the image did
};

std::mutex g_lock;
std::map<std::filesystem::path, std::shared_ptr<Feed>> g_feeds;

bool ReadExactly(std::intptr_t stream, std::uint8_t* buffer, std::size_t count) {
    while (count > 0) {
        const std::size_t got = process::ReadPassedStream(stream, buffer, count);
        if (got == 0)
            return false;
        buffer += got;
        count -= got;
    }
    return true;
}

// One opening's reading of the image: from the feed while it can, else
// from the format's own decoder, brought to the same place.
class FedDecoder final : public Decoder {
public:
    FedDecoder(Format format, CompressedSource& source, std::shared_ptr<Feed> feed)
        : m_own(MakeDecoder(format, source)), m_feed(std::move(feed)) {}

    std::optional<std::uint64_t> RecordedLength() override { return m_own->RecordedLength(); }

    void Restart() override {
        m_position = 0;
        m_own->Restart();
        const std::lock_guard<std::mutex> hold(m_feed->lock);
        if (!m_feed->keeping)
            m_fed = false;
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        if (!m_fed)
            return m_own->Read(buffer, count);
        std::unique_lock<std::mutex> hold(m_feed->lock);
        Feed& feed = *m_feed;
        if (m_position < feed.received) {
            if (!feed.keeping) {
                hold.unlock();
                return ReadOnItsOwn(buffer, count);
            }
            const std::size_t taken = std::min(count, static_cast<std::size_t>(feed.received - m_position));
            std::copy_n(feed.kept.begin() + static_cast<std::ptrdiff_t>(m_position), taken, buffer);
            m_position += taken;
            return taken;
        }
        if (feed.ended)
            return 0;
        if (!feed.broken && feed.pieceLeft == 0) {
            FeedHeader header{};
            feed.broken = !ReadExactly(feed.stream, header.data(), header.size());
            feed.pieceLeft = FeedPieceLength(header);
            if (!feed.broken && feed.pieceLeft == 0) {
                feed.ended = true;
                return 0;
            }
        }
        const std::size_t got = feed.broken ? 0 : process::ReadPassedStream(feed.stream, buffer,
                                                                             std::min<std::size_t>(count, feed.pieceLeft));
        if (got == 0) {
            feed.broken = true;
            hold.unlock();
            return ReadOnItsOwn(buffer, count);
        }
        feed.pieceLeft -= static_cast<std::uint32_t>(got);
        feed.received += got;
        m_position += got;
        if (feed.keeping && feed.kept.size() + got <= Feed::kKeptBytes) {
            feed.kept.insert(feed.kept.end(), buffer, buffer + got);
        } else if (feed.keeping) {
            feed.keeping = false;
            std::vector<std::uint8_t>().swap(feed.kept);
        }
        return got;
    }

private:
    // Unpacks the file here, passing over what was handed out since the
    // image's start.
    std::size_t ReadOnItsOwn(std::uint8_t* buffer, std::size_t count) {
        m_fed = false;
        m_own->Restart();
        std::vector<std::uint8_t> passed(std::size_t{1} << 20);
        for (std::uint64_t left = m_position; left > 0;) {
            const std::size_t got =
                m_own->Read(passed.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, passed.size())));
            if (got == 0)
                return 0;  // the file now ends earlier: the image's length check tells
            left -= got;
        }
        return m_own->Read(buffer, count);
    }

    std::unique_ptr<Decoder> m_own;
    std::shared_ptr<Feed> m_feed;
    bool m_fed = true;
    std::uint64_t m_position = 0;  // bytes handed out since the image's start
};

} // namespace

void TakeImageFeed(const std::filesystem::path& file, const CountedLength& asItWas, std::intptr_t stream) {
    auto feed = std::make_shared<Feed>();
    feed->asItWas = asItWas;
    feed->stream = stream;
    const std::lock_guard<std::mutex> hold(g_lock);
    g_feeds[FileKey(file)] = std::move(feed);
}

std::unique_ptr<Decoder> DecoderFor(const std::filesystem::path& file, Format format, CompressedSource& source) {
    std::shared_ptr<Feed> feed;
    {
        // Most runs have no feed: no path is resolved for them.
        const std::lock_guard<std::mutex> hold(g_lock);
        if (!g_feeds.empty())
            if (const auto found = g_feeds.find(FileKey(file)); found != g_feeds.end())
                feed = found->second;
    }
    if (!feed || !StillAsItWas(file, feed->asItWas) || !process::IsPassedStream(feed->stream))
        return MakeDecoder(format, source);
    return std::make_unique<FedDecoder>(format, source, std::move(feed));
}

std::string ImageFeedWords(const std::filesystem::path& file, const CountedLength& asItWas, std::intptr_t stream) {
    return std::to_string(stream) + ":" + std::to_string(asItWas.fileSize) + ":" + std::to_string(asItWas.modified) +
           ":" + text::ToUtf8(file.u16string());
}

std::optional<ImageFeedGiven> ReadImageFeedWords(const std::string& words) {
    std::string_view text = words;
    ImageFeedGiven given;
    if (!TakeWordNumber(text, &given.stream) || !TakeWordNumber(text, &given.asItWas.fileSize) ||
        !TakeWordNumber(text, &given.asItWas.modified) || text.empty() || given.stream < 3)
        return std::nullopt;
    given.file = std::filesystem::path(text::FromUtf8(text));
    return given;
}

} // namespace platform::compression
