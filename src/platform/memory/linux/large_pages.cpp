#include "platform/memory/large_pages.h"

#include <sys/mman.h>

namespace platform::memory {

// Transparent huge pages when the system has them at least on request
// ("madvise" or "always"); with "never", or without them, the call fails
// and the buffer keeps its normal pages.
void PreferLargePages(void* start, std::size_t bytes) { ::madvise(start, bytes, MADV_HUGEPAGE); }

} // namespace platform::memory
