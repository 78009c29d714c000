// xz through liblzma. The image's length comes from the index that every xz
// stream keeps at its end, read without unpacking anything (a few seeks to
// the file's end); a file may hold several streams with padding between
// them, and the image is all of them in order. Every block's check and the
// index itself are checked against the data as it is unpacked.
#include "platform/compression/image_decoder.h"
#include "platform/compression/input_window.h"

#include <lzma.h>

#include <new>
#include <vector>

namespace platform::compression {
namespace {

// Neither limit is lower than what the data asks for: an image is unpacked
// however much memory its compressor chose.
constexpr std::uint64_t kNoMemoryLimit = UINT64_MAX;

class XzDecoder final : public Decoder {
public:
    explicit XzDecoder(CompressedSource& source) : m_source(source), m_input(source) { Begin(); }
    ~XzDecoder() override { lzma_end(&m_stream); }

    std::optional<std::uint64_t> RecordedLength() override {
        lzma_stream info = LZMA_STREAM_INIT;
        lzma_index* index = nullptr;
        if (lzma_file_info_decoder(&info, &index, kNoMemoryLimit, m_source.Size()) != LZMA_OK)
            throw std::bad_alloc();
        std::vector<std::uint8_t> piece(std::size_t{1} << 16);
        std::uint64_t position = 0;
        lzma_ret result = LZMA_OK;
        while (result == LZMA_OK || result == LZMA_SEEK_NEEDED) {
            if (result == LZMA_SEEK_NEEDED) {
                position = info.seek_pos;
                info.avail_in = 0;
            }
            if (info.avail_in == 0) {
                info.avail_in = m_source.ReadAt(position, piece.data(), piece.size());
                info.next_in = piece.data();
                position += info.avail_in;
            }
            result = lzma_code(&info, info.avail_in == 0 ? LZMA_FINISH : LZMA_RUN);
        }
        lzma_end(&info);
        if (result == LZMA_MEM_ERROR)
            throw std::bad_alloc();
        if (result != LZMA_STREAM_END)
            throw DamagedData{u"its xz index cannot be read: the file is cut short or corrupt"};
        const std::uint64_t length = lzma_index_uncompressed_size(index);
        lzma_index_end(index, nullptr);
        return length;
    }

    void Restart() override {
        m_input.Rewind();
        lzma_end(&m_stream);
        Begin();
        m_ended = false;
    }

    std::size_t Read(std::uint8_t* buffer, std::size_t count) override {
        std::size_t produced = 0;
        while (produced < count && !m_ended) {
            const bool more = m_input.Refill();
            m_stream.next_in = m_input.Data();
            m_stream.avail_in = m_input.Available();
            m_stream.next_out = buffer + produced;
            m_stream.avail_out = count - produced;
            const lzma_ret result = lzma_code(&m_stream, more ? LZMA_RUN : LZMA_FINISH);
            m_input.Consume(m_input.Available() - m_stream.avail_in);
            produced = count - m_stream.avail_out;
            if (result == LZMA_STREAM_END)
                m_ended = true;
            else if (result == LZMA_MEM_ERROR)
                throw std::bad_alloc();
            else if (result == LZMA_BUF_ERROR && !more)
                throw CutShort(Format::xz);
            else if (result != LZMA_OK && result != LZMA_BUF_ERROR)
                throw Corrupt(Format::xz);
        }
        return produced;
    }

private:
    void Begin() {
        m_stream = LZMA_STREAM_INIT;
        if (lzma_stream_decoder(&m_stream, kNoMemoryLimit, LZMA_CONCATENATED) != LZMA_OK)
            throw std::bad_alloc();
    }

    CompressedSource& m_source;
    InputWindow m_input;
    lzma_stream m_stream = LZMA_STREAM_INIT;
    bool m_ended = false;
};

} // namespace

std::unique_ptr<Decoder> MakeXzDecoder(CompressedSource& source) { return std::make_unique<XzDecoder>(source); }

} // namespace platform::compression
