// A one-way stream of bytes from a station to one card's run in a child
// process: the station unpacks an image once and feeds every card's run
// through one of these. The child finds its end under a number the station
// gives it (NumberInChild): a file descriptor on Linux, an inherited
// handle on Windows. Where no stream can be made, none opens, and each
// card's run reads its image on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::process {

class ChildStream {
public:
    ChildStream();
    ~ChildStream();
    ChildStream(const ChildStream&) = delete;
    ChildStream& operator=(const ChildStream&) = delete;

    bool IsOpen() const { return m_write != kNone; }
    // The end the child reads from, as this process holds it: handed to the
    // child as it starts, then closed here (CloseChildEnd).
    std::intptr_t ChildEnd() const { return m_read; }
    // The number under which the child finds it when it is the index-th
    // stream passed to it.
    std::intptr_t NumberInChild(std::size_t index) const;
    void CloseChildEnd();
    // Writes all of it; false once the child no longer reads (it ended, or
    // the stream was closed). Never raises a signal.
    bool Write(const void* bytes, std::size_t count);
    // The child sees the stream end.
    void Close();

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t m_read = kNone, m_write = kNone;
};

// Whether number names a stream passed to this process (a socket on Linux,
// a pipe on Windows): a number that names anything else, an image file
// say, is never read as a feed.
bool IsPassedStream(std::intptr_t number);

// Reads up to count bytes of the passed stream of that number: 0 at its
// end, also when it cannot be read.
std::size_t ReadPassedStream(std::intptr_t number, void* buffer, std::size_t count);

} // namespace platform::process
