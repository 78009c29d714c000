/*
 * Runs the decoder on its own thread, filling a ring of pieces in order while the reader empties
 * them in the same order. Each piece's ready flag, under the mutex, says who owns it: the unpacker
 * fills pieces that are not ready, and the reader takes from a ready piece until it hands it back.
 * Restart joins the thread before touching the decoder.
 */
#include "platform/compression/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace platform::compression {
namespace {
// Four pieces of 2 MiB let the unpacker run at most 8 MiB ahead of the reader.
constexpr std::size_t kPieceBytes = std::size_t{2} << 20;
} // namespace

ReadAhead::ReadAhead(Decoder& decoder) : m_decoder(decoder) {}

ReadAhead::~ReadAhead() { Stop(); }

void ReadAhead::Stop() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_unpacker.joinable())
        m_unpacker.join();
}

void ReadAhead::Restart() {
    // The unpacker reads the decoder and the pieces, so it is joined before either is reset.
    Stop();
    m_decoder.Restart();
    for (Piece& piece : m_pieces) {
        piece.filled = piece.taken = 0;
        piece.ready = piece.last = false;
        piece.failure = nullptr;
    }
    m_reading = 0;
    // m_stop is cleared only after the join; with m_started false, the next Read starts a new
    // thread.
    m_started = m_ended = m_stop = false;
}

void ReadAhead::Unpack() {
    for (std::size_t next = 0;; next = (next + 1) % m_pieces.size()) {
        Piece& piece = m_pieces[next];
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return m_stop || !piece.ready; });
            if (m_stop)
                return;
        }
        std::size_t filled = 0;
        std::exception_ptr failure;
        try {
            while (filled < piece.bytes.size()) {
                const std::size_t got = m_decoder.Read(piece.bytes.data() + filled, piece.bytes.size() - filled);
                if (got == 0)
                    break;
                filled += got;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        // A short fill means the decoder returned 0, so the image ends in this piece and the
        // thread stops after publishing it.
        const bool last = failure || filled < piece.bytes.size();
        {
            const std::lock_guard lock(m_mutex);
            piece.filled = filled;
            piece.taken = 0;
            piece.failure = failure;
            piece.last = last;
            piece.ready = true;
        }
        m_changed.notify_all();
        if (last)
            return;
    }
}

std::size_t ReadAhead::Read(std::uint8_t* buffer, std::size_t count) {
    // The piece buffers and the thread are made on the first Read, so a ReadAhead that is never
    // read costs neither.
    if (!m_started) {
        for (Piece& piece : m_pieces)
            piece.bytes.resize(kPieceBytes);
        m_unpacker = std::thread([this] { Unpack(); });
        m_started = true;
    }
    std::size_t total = 0;
    while (total < count && !m_ended) {
        Piece& piece = m_pieces[m_reading];
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [&] { return piece.ready; });
        }
        // A ready piece is the reader's alone.
        const std::size_t take = std::min(piece.filled - piece.taken, count - total);
        std::memcpy(buffer + total, piece.bytes.data() + piece.taken, take);
        piece.taken += take;
        total += take;
        // For example, reading 3 MiB takes all 2 MiB of one piece, hands it back, then takes 1 MiB
        // of the next and stops here.
        if (piece.taken < piece.filled)
            break;
        if (piece.failure) {
            // The failing piece is never handed back: the next call takes nothing from it and
            // rethrows, and so does every call after that.
            if (total > 0)
                break;  // the bytes before it first
            std::rethrow_exception(piece.failure);
        }
        if (piece.last) {
            m_ended = true;
            break;
        }
        {
            const std::lock_guard lock(m_mutex);
            piece.ready = false;
        }
        m_changed.notify_all();
        m_reading = (m_reading + 1) % m_pieces.size();
    }
    return total;
}

} // namespace platform::compression
