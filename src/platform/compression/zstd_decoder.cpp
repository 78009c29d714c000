// zstd through libzstd. The image's length comes from the content size that
// each frame's header records, found by walking from frame to frame over the
// block headers (a few bytes read per block, nothing unpacked); a frame
// without it (a compressor that streamed from a pipe) leaves the image to be
// counted. A file may hold several frames, and skippable frames, one after
// the other; the image is all of them in order. libzstd checks each frame's
// content size, and its check sum where the frame has one.
#include "platform/compression/image_decoder.h"
#include "platform/compression/input_window.h"

#include <zstd.h>

#include <new>

namespace platform::compression {
namespace {

// Images are often compressed with a long window (zstd --long); accept what
// the format allows rather than the library's default of 128 MiB.
constexpr int kLargestWindowLog = 31;

constexpr std::uint32_t kFrameMagic = 0xFD2FB528;
constexpr std::uint32_t kSkippableMagicMask = 0xFFFFFFF0;
constexpr std::uint32_t kSkippableMagic = 0x184D2A50;
constexpr std::size_t kLargestFrameHeader = 18;  // magic 4, descriptor 1, window 1, dictionary 4, size 8

std::uint32_t Little32(const std::uint8_t* bytes) {
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24;
}

// The length of a frame header from its descriptor byte (the byte after
// the magic): the window byte, the dictionary id and the content size field.
std::size_t FrameHeaderBytes(std::uint8_t descriptor) {
    static constexpr std::size_t kDictionaryBytes[] = {0, 1, 2, 4};
    static constexpr std::size_t kSizeFieldBytes[] = {0, 2, 4, 8};
    const bool singleSegment = descriptor & 0x20;
    const unsigned sizeFlag = descriptor >> 6;
    const std::size_t sizeBytes = sizeFlag == 0 && singleSegment ? 1 : kSizeFieldBytes[sizeFlag];
    return 5 + (singleSegment ? 0 : 1) + kDictionaryBytes[descriptor & 3] + sizeBytes;
}

class ZstdDecoder final : public Decoder {
public:
    explicit ZstdDecoder(CompressedSource& source) : m_source(source), m_input(source), m_stream(ZSTD_createDStream()) {
        if (m_stream == nullptr || ZSTD_isError(ZSTD_DCtx_setParameter(m_stream, ZSTD_d_windowLogMax, kLargestWindowLog)))
            throw std::bad_alloc();
    }
    ~ZstdDecoder() override { ZSTD_freeDStream(m_stream); }

    std::optional<std::uint64_t> RecordedLength() override {
        const std::uint64_t size = m_source.Size();
        std::uint64_t length = 0;
        for (std::uint64_t position = 0; position < size;) {
            std::uint8_t header[kLargestFrameHeader] = {};
            const std::size_t got = m_source.ReadAt(position, header, sizeof header);
            if (got < 8)
                throw CutShort(Format::zstd);
            const std::uint32_t magic = Little32(header);
            if ((magic & kSkippableMagicMask) == kSkippableMagic) {
                position += 8 + std::uint64_t{Little32(header + 4)};
                continue;
            }
            if (magic != kFrameMagic)
                throw Corrupt(Format::zstd, "not a zstd frame where one should begin");
            const std::size_t headerBytes = FrameHeaderBytes(header[4]);
            if (got < headerBytes)
                throw CutShort(Format::zstd);
            const unsigned long long content = ZSTD_getFrameContentSize(header, headerBytes);
            if (content == ZSTD_CONTENTSIZE_UNKNOWN)
                return std::nullopt;
            if (content == ZSTD_CONTENTSIZE_ERROR)
                throw Corrupt(Format::zstd, "a frame header is damaged");
            length += content;
            position = FrameEnd(position + headerBytes, header[4] & 0x04);
        }
        return length;
    }

    void Restart() override {
        m_input.Rewind();
        ZSTD_DCtx_reset(m_stream, ZSTD_reset_session_only);
        m_frameOpen = false;
        m_ended = false;
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        std::size_t produced = 0;
        while (produced < count && !m_ended) {
            const bool more = m_input.Refill();
            ZSTD_inBuffer in{m_input.Data(), m_input.Available(), 0};
            ZSTD_outBuffer out{buffer, count, produced};
            const std::size_t hint = ZSTD_decompressStream(m_stream, &out, &in);
            m_input.Consume(in.pos);
            const bool progress = in.pos > 0 || out.pos > produced;
            produced = out.pos;
            if (ZSTD_isError(hint))
                throw Corrupt(Format::zstd, ZSTD_getErrorName(hint));
            // 0: the frame just finished and everything of it is handed out.
            // A call that moved nothing says only what the next frame wants.
            if (progress)
                m_frameOpen = hint != 0;
            else if (!more && m_frameOpen)
                throw CutShort(Format::zstd);
            else if (!more)
                m_ended = true;
        }
        return produced;
    }

private:
    // Where the frame whose blocks start at position ends: after its last
    // block and its check sum.
    std::uint64_t FrameEnd(std::uint64_t position, bool checksum) {
        for (bool last = false; !last;) {
            std::uint8_t block[3];
            if (m_source.ReadAt(position, block, sizeof block) < sizeof block)
                throw CutShort(Format::zstd);
            const std::uint32_t header = block[0] | block[1] << 8 | block[2] << 16;
            last = header & 1;
            const unsigned type = (header >> 1) & 3;
            const std::uint32_t size = header >> 3;
            if (type == 3)
                throw Corrupt(Format::zstd, "a block of a reserved type");
            // A run-length block keeps one byte however long its run.
            position += sizeof block + (type == 1 ? 1 : size);
        }
        position += checksum ? 4 : 0;
        if (position > m_source.Size())
            throw CutShort(Format::zstd);
        return position;
    }

    CompressedSource& m_source;
    InputWindow m_input;
    ZSTD_DStream* m_stream;
    bool m_frameOpen = false;
    bool m_ended = false;
};

} // namespace

std::unique_ptr<Decoder> MakeZstdDecoder(CompressedSource& source) { return std::make_unique<ZstdDecoder>(source); }

} // namespace platform::compression
