// Large pages for the long-lived transfer buffers. A transfer of 8 MiB from
// or to the card pins, and the compare walks, every page of its buffer:
// with 4 KiB pages that is 2,048 pages per transfer, and the cost of
// looking each one up is a large share of a chunk's time, most of all on a
// virtual machine. Backed by 2 MiB pages the same buffer is four.
#pragma once

#include <cstddef>

namespace platform::memory {

// The alignment that lets a buffer be backed by large pages from its first
// byte: 2 MiB on Linux; on Windows, where large pages need a privilege the
// tool does not ask for, the 4096 bytes that unbuffered transfers need.
#ifdef _WIN32
inline constexpr std::size_t kLargePageAlignment = 4096;
#else
inline constexpr std::size_t kLargePageAlignment = std::size_t{2} << 20;
#endif

// Asks the system to back [start, start + bytes) with large pages where it
// can; a system that cannot keeps the normal pages, which work the same.
void PreferLargePages(void* start, std::size_t bytes);

} // namespace platform::memory
