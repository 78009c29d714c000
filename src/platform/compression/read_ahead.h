// Unpacks an image on a thread of its own, a few pieces ahead of its reader,
// so that unpacking runs while the card is written and read back instead of
// between: a fusing run then reads a compressed image about as fast as a
// plain one, as long as one core unpacks faster than the card takes it.
// What the decoder throws (damaged data, a file error) reaches the reader
// in its place in the stream, after every byte unpacked before it.
#pragma once

#include "platform/compression/image_decoder.h"

#include <array>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::compression {

class ReadAhead {
public:
    explicit ReadAhead(Decoder& decoder);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // Back to the image's first byte.
    void Restart();
    // As Decoder::Read.
    std::size_t Read(std::uint8_t* buffer, std::size_t count);

private:
    struct Piece {
        std::vector<std::uint8_t> bytes;
        std::size_t filled = 0, taken = 0;
        bool ready = false;  // unpacked, the reader's until it has taken it all
        bool last = false;   // the image ends in it, or its failure does
        std::exception_ptr failure;
    };
    void Unpack();
    void Stop();

    Decoder& m_decoder;
    std::array<Piece, 4> m_pieces;
    std::size_t m_reading = 0;  // the piece the reader takes from
    bool m_started = false, m_ended = false;
    bool m_stop = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_unpacker;
};

} // namespace platform::compression
