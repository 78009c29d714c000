// bzip2 through libbz2. A file may hold several streams one after the other
// (as parallel compressors write it); the image is all of them in order.
// Each block's and each stream's CRC is checked. bzip2 records no length, so
// the image is counted.
#include "platform/compression/image_decoder.h"
#include "platform/compression/input_window.h"

#include <bzlib.h>

#include <algorithm>
#include <climits>
#include <new>

namespace platform::compression {
namespace {

class Bzip2Decoder final : public Decoder {
public:
    explicit Bzip2Decoder(CompressedSource& source) : m_input(source) { Begin(); }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&m_stream); }

    std::optional<std::uint64_t> RecordedLength() override { return std::nullopt; }

    void Restart() override {
        m_input.Rewind();
        BZ2_bzDecompressEnd(&m_stream);
        Begin();
        m_ended = false;
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        std::size_t produced = 0;
        while (produced < count && !m_ended) {
            const bool more = m_input.Refill();
            if (!m_inStream) {
                // After a stream: the file ends, or the next stream begins.
                if (!more) {
                    m_ended = true;
                    break;
                }
                BZ2_bzDecompressEnd(&m_stream);
                Begin();
            }
            if (!more)
                throw CutShort(Format::bzip2);
            m_stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(m_input.Data()));
            m_stream.avail_in = static_cast<unsigned>(std::min<std::size_t>(m_input.Available(), UINT_MAX));
            m_stream.next_out = reinterpret_cast<char*>(buffer + produced);
            m_stream.avail_out = static_cast<unsigned>(std::min<std::size_t>(count - produced, UINT_MAX));
            const unsigned inBefore = m_stream.avail_in, outBefore = m_stream.avail_out;
            const int result = BZ2_bzDecompress(&m_stream);
            m_input.Consume(inBefore - m_stream.avail_in);
            produced += outBefore - m_stream.avail_out;
            if (result == BZ_STREAM_END)
                m_inStream = false;
            else if (result == BZ_MEM_ERROR)
                throw std::bad_alloc();
            else if (result != BZ_OK)
                throw Corrupt(Format::bzip2);
        }
        return produced;
    }

private:
    void Begin() {
        m_stream = bz_stream{};
        if (BZ2_bzDecompressInit(&m_stream, 0, 0) != BZ_OK)
            throw std::bad_alloc();
        m_inStream = true;
    }

    InputWindow m_input;
    bz_stream m_stream{};
    bool m_inStream = true;  // inside a stream, or between two
    bool m_ended = false;
};

} // namespace

std::unique_ptr<Decoder> MakeBzip2Decoder(CompressedSource& source) { return std::make_unique<Bzip2Decoder>(source); }

} // namespace platform::compression
