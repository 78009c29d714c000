// A one-way stream of bytes from a station to one card's run in a child
// process: the station unpacks an image once and feeds every card's run
// through one of these. The child finds its end as a numbered stream
// (PassedStreamNumber). Where the system offers no such stream (Windows,
// for now) none opens, and each card's run reads its image on its own.
#pragma once

#include <cstddef>

namespace platform::process {

class ChildStream {
public:
    ChildStream();
    ~ChildStream();
    ChildStream(const ChildStream&) = delete;
    ChildStream& operator=(const ChildStream&) = delete;

    bool IsOpen() const { return m_write >= 0; }
    // The end the child reads from, as this process holds it: handed to the
    // child as it starts, then closed here (CloseChildEnd).
    int ChildEnd() const { return m_read; }
    void CloseChildEnd();
    // Writes all of it; false once the child no longer reads (it ended, or
    // the stream was closed). Never raises a signal.
    bool Write(const void* bytes, std::size_t count);
    // The child sees the stream end.
    void Close();

private:
    int m_read = -1, m_write = -1;
};

// The number under which the child finds the index-th stream passed to it.
int PassedStreamNumber(std::size_t index);

// Reads up to count bytes of the passed stream of that number: 0 at its
// end, also when it cannot be read.
std::size_t ReadPassedStream(int number, void* buffer, std::size_t count);

} // namespace platform::process
