/*
 * Compares written bytes with read-back bytes on a helper thread while the read-back arrives. The
 * reader reports how far it has delivered through ReadBackUpTo. The helper compares in steps of
 * kPieceBytes once each step is delivered, and ComparedUpTo blocks until the equal prefix reaches
 * a point or the helper finishes. The destructor stops the helper and joins it.
 */
#include "engine/chunk_compare.h"

#include <algorithm>
#include <cstring>

namespace engine {

ChunkCompare::ChunkCompare(const unsigned char* written, const unsigned char* readBack, std::size_t bytes)
    : m_written(written), m_readBack(readBack), m_bytes(bytes), m_helper([this] { Compare(); }) {}

ChunkCompare::~ChunkCompare() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_progress.notify_all();
    m_helper.join();
}

void ChunkCompare::ReadBackUpTo(std::size_t end) {
    {
        const std::lock_guard lock(m_mutex);
        m_delivered = std::min(end, m_bytes);
    }
    m_progress.notify_all();
}

bool ChunkCompare::ComparedUpTo(std::size_t end) {
    end = std::min(end, m_bytes);
    std::unique_lock lock(m_mutex);
    m_progress.wait(lock, [&] { return m_equal >= end || m_finished; });
    return m_equal >= end;
}

void ChunkCompare::Compare() {
    std::size_t equal = 0;
    while (equal < m_bytes) {
        const std::size_t length = std::min(kPieceBytes, m_bytes - equal);
        {
            std::unique_lock lock(m_mutex);
            // A step is compared only once all of its bytes are delivered, or the wait ends on
            // stop.
            m_progress.wait(lock, [&] { return m_stop || m_delivered >= equal + length; });
            if (m_stop)
                break;
        }
        // A mismatch ends the helper with m_equal at the last equal step, so ComparedUpTo past it
        // returns false.
        if (std::memcmp(m_written + equal, m_readBack + equal, length) != 0)
            break;
        equal += length;
        const std::lock_guard lock(m_mutex);
        m_equal = equal;
        m_progress.notify_all();
    }
    const std::lock_guard lock(m_mutex);
    m_finished = true;
    m_progress.notify_all();
}

} // namespace engine
