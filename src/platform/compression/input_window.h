// The compressed file read front to back in large pieces for a decoder: the
// bytes not yet consumed, refilled from the file once they are all used.
#pragma once

#include "platform/compression/image_decoder.h"

#include <vector>

namespace platform::compression {

class InputWindow {
public:
    explicit InputWindow(CompressedSource& source);

    // Back to the file's first byte.
    void Rewind();
    // Reads the next piece when every byte has been consumed; false when the
    // file has no more.
    bool Refill();

    const std::uint8_t* Data() const { return m_buffer.data() + m_consumed; }
    std::size_t Available() const { return m_filled - m_consumed; }
    void Consume(std::size_t bytes) { m_consumed += bytes; }

private:
    CompressedSource& m_source;
    std::vector<std::uint8_t> m_buffer;
    std::uint64_t m_next = 0;  // the file position of the next piece
    std::size_t m_filled = 0, m_consumed = 0;
};

} // namespace platform::compression
