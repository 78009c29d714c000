#include "platform/memory/large_pages.h"

namespace platform::memory {

// Large pages on Windows need the "Lock pages in memory" privilege, which a
// tool started by a user does not have: the buffers keep normal pages.
void PreferLargePages(void*, std::size_t) {}

} // namespace platform::memory
