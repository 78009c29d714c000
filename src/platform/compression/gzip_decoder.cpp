// gzip through zlib. A file may hold several members one after the other
// (as parallel compressors write it); the image is all of them in order.
// Each member's CRC-32 and length are checked at its end. gzip records no
// length that can be trusted (its trailer keeps the length modulo 4 GiB, of
// the last member only), so the image is counted.
#include "platform/compression/image_decoder.h"
#include "platform/compression/input_window.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace platform::compression {
namespace {

// zlib reads the gzip wrapper itself when 16 is added to the window bits.
constexpr int kGzipWindowBits = 16 + MAX_WBITS;

class GzipDecoder final : public Decoder {
public:
    explicit GzipDecoder(CompressedSource& source) : m_input(source) {
        if (inflateInit2(&m_stream, kGzipWindowBits) != Z_OK)
            throw std::bad_alloc();
    }
    ~GzipDecoder() override { inflateEnd(&m_stream); }

    std::optional<std::uint64_t> RecordedLength() override { return std::nullopt; }

    void Restart() override {
        m_input.Rewind();
        inflateReset(&m_stream);
        m_inMember = true;
        m_ended = false;
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        std::size_t produced = 0;
        while (produced < count && !m_ended) {
            const bool more = m_input.Refill();
            if (!m_inMember) {
                // After a member: the file ends, or the next member begins.
                if (!more) {
                    m_ended = true;
                    break;
                }
                inflateReset(&m_stream);
                m_inMember = true;
            }
            if (!more)
                throw CutShort(Format::gzip);
            m_stream.next_in = const_cast<Bytef*>(m_input.Data());
            m_stream.avail_in = static_cast<uInt>(std::min<std::size_t>(m_input.Available(), UINT_MAX));
            m_stream.next_out = buffer + produced;
            m_stream.avail_out = static_cast<uInt>(std::min<std::size_t>(count - produced, UINT_MAX));
            const uInt inBefore = m_stream.avail_in, outBefore = m_stream.avail_out;
            const int result = inflate(&m_stream, Z_NO_FLUSH);
            m_input.Consume(inBefore - m_stream.avail_in);
            produced += outBefore - m_stream.avail_out;
            if (result == Z_STREAM_END)
                m_inMember = false;
            else if (result == Z_MEM_ERROR)
                throw std::bad_alloc();
            else if (result != Z_OK && result != Z_BUF_ERROR)
                throw Corrupt(Format::gzip, m_stream.msg != nullptr ? m_stream.msg : "");
        }
        return produced;
    }

private:
    InputWindow m_input;
    z_stream m_stream{};
    bool m_inMember = true;  // inside a member, or between two
    bool m_ended = false;
};

} // namespace

std::unique_ptr<Decoder> MakeGzipDecoder(CompressedSource& source) { return std::make_unique<GzipDecoder>(source); }

} // namespace platform::compression
