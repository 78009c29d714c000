/*
 * Implements CompressedImage's length and reading. The length comes from the format's own record,
 * read through a decoder of its own, or else from a counting pass that unpacks the whole file
 * through another decoder and reports progress through CountingSource. Read hands out bytes from
 * the read-ahead stream, cut to the known length. It throws DamagedData when the stream ends
 * before that length or still has a byte after it.
 */
#include "platform/compression/compressed_image.h"

#include "platform/text/wide_format.h"

#include <algorithm>
#include <vector>

namespace platform::compression {
namespace {

// The counting pass unpacks in 1 MiB pieces and keeps only their sum.
constexpr std::size_t kCountPieceBytes = std::size_t{1} << 20;

// Counts what the source has been asked for, for the counting pass's progress.
class CountingSource final : public CompressedSource {
public:
    CountingSource(CompressedSource& source, const CompressedImage::CountProgress& progress)
        : m_source(source), m_progress(progress), m_size(source.Size()) {}
    // Progress is the end of this read, capped at the file's size: a 100-byte read at 900 in a
    // 950-byte file reports 950 of 950.
    std::size_t ReadAt(std::uint64_t position, void* buffer, std::size_t count) override {
        const std::size_t got = m_source.ReadAt(position, buffer, count);
        if (m_progress)
            m_progress(std::min(position + got, m_size), m_size);
        return got;
    }
    std::uint64_t Size() override { return m_size; }

private:
    CompressedSource& m_source;
    // A reference to the caller's function; a CountingSource lives only inside Count, so the
    // caller's function outlives it.
    const CompressedImage::CountProgress& m_progress;
    std::uint64_t m_size;
};

// A counted length blames a change to the file; otherwise the length came from a record, and any
// format but xz is worded as zstd's frame headers.
DamagedData LengthDiffers(Format format, bool counted, std::uint64_t length, bool longer) {
    const std::u16string where = counted               ? std::u16string(u"counted before: the file changed meanwhile")
                                 : format == Format::xz ? std::u16string(u"its xz index records")
                                                        : std::u16string(u"its zstd frame headers record");
    return {std::u16string(u"it unpacks to ") + (longer ? u"more" : u"fewer") + u" bytes than the " +
            text::Format(u"%llu", static_cast<unsigned long long>(length)) + u" " + where};
}

} // namespace

CompressedImage::CompressedImage(Format format, CompressedSource& source, std::unique_ptr<Decoder> decoder)
    : m_format(format), m_source(source), m_decoder(decoder ? std::move(decoder) : MakeDecoder(format, source)),
      m_stream(*m_decoder) {}

// The result is kept in m_length, so later calls, or a length taken through TakeCountedLength,
// neither read the record nor count again.
std::uint64_t CompressedImage::Length(const CountProgress& progress) {
    // A decoder of its own: the one that unpacks ahead may be at work.
    if (!m_length)
        m_length = MakeDecoder(m_format, m_source)->RecordedLength();
    if (!m_length) {
        m_length = Count(progress);
        m_counted = true;
    }
    return *m_length;
}

std::uint64_t CompressedImage::Count(const CountProgress& progress) {
    // A decoder of its own, so that the stream handed out keeps its place.
    CountingSource counting(m_source, progress);
    const std::unique_ptr<Decoder> counter = MakeDecoder(m_format, counting);
    std::vector<std::uint8_t> piece(kCountPieceBytes);
    std::uint64_t length = 0;
    while (const std::size_t got = counter->Read(piece.data(), piece.size()))
        length += got;
    return length;
}

void CompressedImage::Restart() {
    m_stream.Restart();
    m_delivered = 0;
}

std::size_t CompressedImage::Read(std::uint8_t* buffer, std::size_t count) {
    // Never asks past the length: length 100, 90 delivered, count 64 reads 10.
    if (m_length)
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *m_length - m_delivered));
    std::size_t total = 0;
    // The stream may return fewer bytes than asked, so the read repeats until the count is met or
    // the stream returns 0.
    while (total < count) {
        const std::size_t got = m_stream.Read(buffer + total, count - total);
        if (got == 0)
            break;
        total += got;
    }
    m_delivered += total;
    if (m_length && total < count)
        throw LengthDiffers(m_format, m_counted, *m_length, false);
    // total > 0 limits the check to the read that delivers the last byte; later reads, cut to 0,
    // skip it.
    if (m_length && m_delivered == *m_length && total > 0)
        CheckEndsHere();
    return total;
}

// The data must end with the image's last byte; unpacking to the data's end
// also checks its last check sums.
void CompressedImage::CheckEndsHere() {
    // A 0 here means the decoder reached its end, which has also checked the data's last check
    // sums.
    std::uint8_t beyond = 0;
    if (m_stream.Read(&beyond, 1) != 0)
        throw LengthDiffers(m_format, m_counted, *m_length, true);
}

} // namespace platform::compression
