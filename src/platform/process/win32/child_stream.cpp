// No stream is passed to a card's run on Windows yet: each card's run reads
// and unpacks its images on its own.
#include "platform/process/child_stream.h"

namespace platform::process {

ChildStream::ChildStream() = default;
ChildStream::~ChildStream() = default;
void ChildStream::CloseChildEnd() {}
bool ChildStream::Write(const void*, std::size_t) { return false; }
void ChildStream::Close() {}
int PassedStreamNumber(std::size_t index) { return 3 + static_cast<int>(index); }
std::size_t ReadPassedStream(int, void*, std::size_t) { return 0; }

} // namespace platform::process
