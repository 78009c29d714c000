// The comparison of a rootfs chunk read back from the card with what was
// written, done piece by piece on a helper thread: each piece is compared
// as soon as the card has delivered it, and the step reads the image's
// next chunk into the write buffer behind the comparison, a piece of the
// write buffer refilled only once it has been compared, so that the
// comparison and the image's reading share the machine's cores. The card
// still sees one write per chunk, in order, and the next chunk is written
// only after this one compared equal.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>

namespace engine {

class ChunkCompare {
public:
    static constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

    // Starts comparing bytes bytes of written and readBack, each piece once
    // the card has delivered it (ReadBackUpTo).
    ChunkCompare(const unsigned char* written, const unsigned char* readBack, std::size_t bytes);
    // Stops the helper after its current piece and waits for it.
    ~ChunkCompare();
    ChunkCompare(const ChunkCompare&) = delete;
    ChunkCompare& operator=(const ChunkCompare&) = delete;

    // The first end bytes of readBack now hold what the card gave back.
    void ReadBackUpTo(std::size_t end);
    // Waits until the first end bytes are compared: true when they are all
    // equal, false when a difference lies among them (nothing after a
    // difference is compared).
    bool ComparedUpTo(std::size_t end);
    // Waits for the whole comparison: true when every byte matched.
    bool Equal() { return ComparedUpTo(m_bytes); }

private:
    void Compare();

    const unsigned char* const m_written;
    const unsigned char* const m_readBack;
    const std::size_t m_bytes;
    std::mutex m_mutex;
    std::condition_variable m_progress;
    std::size_t m_delivered = 0;  // the first m_delivered bytes came from the card
    std::size_t m_equal = 0;      // the first m_equal bytes are equal
    bool m_finished = false;  // no more will be compared
    bool m_stop = false;
    std::thread m_helper;
};

} // namespace engine
