// The image inside a compressed file, as the file object hands it out: its
// length known before any of it is used (as the format records it, or from
// one counting pass that unpacks it all once and keeps nothing), then its
// bytes as a stream that must end exactly there. A file that unpacks to more
// or fewer bytes than that, or changed since it was counted, is damaged.
#pragma once

#include "platform/compression/image_decoder.h"
#include "platform/compression/read_ahead.h"

#include <functional>

namespace platform::compression {

class CompressedImage {
public:
    // During a counting pass: the compressed bytes read so far, of the file's size.
    using CountProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

    // decoder: what hands out the image's bytes (image_feeds.h); null: the format's own.
    CompressedImage(Format format, CompressedSource& source, std::unique_ptr<Decoder> decoder = nullptr);

    Format GetFormat() const { return m_format; }

    // The image's length; the first call reads the format's record of it or
    // counts it, reporting the count's progress. The stream's position is
    // left where it was. Throws DamagedData.
    std::uint64_t Length(const CountProgress& progress);

    // The length as counted before (counted_lengths.h): no count of its own.
    void TakeCountedLength(std::uint64_t length) {
        m_length = length;
        m_counted = true;
    }

    void Restart();
    // Up to count bytes of the image, fewer only at its end. Once the length
    // is known, the image's last byte also checks that the data ends there.
    // Throws DamagedData.
    std::size_t Read(std::uint8_t* buffer, std::size_t count);

private:
    std::uint64_t Count(const CountProgress& progress);
    void CheckEndsHere();

    Format m_format;
    CompressedSource& m_source;
    std::unique_ptr<Decoder> m_decoder;
    ReadAhead m_stream;  // the image handed out, unpacked ahead by m_decoder
    std::optional<std::uint64_t> m_length;
    bool m_counted = false;       // the length came from a counting pass
    std::uint64_t m_delivered = 0;  // bytes of the image handed out since the start
};

} // namespace platform::compression
