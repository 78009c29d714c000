// The two sector transfer buffers, static for the program's whole life.
// Reads from the card bypass the system's cache, which wants the destination
// aligned to the device's block size (4096 bytes covers 512-byte card
// readers and 4096-byte-sector files and devices alike); aligned further,
// each buffer can be backed by large pages from its first byte, which
// makes every transfer and compare of a chunk cheaper.
#include "engine/transfer_buffers.h"

#include "platform/memory/large_pages.h"

alignas(platform::memory::kLargePageAlignment) std::uint8_t g_WriteBuffer[kTransferBufferSize];
alignas(platform::memory::kLargePageAlignment) std::uint8_t g_VerifyBuffer[kTransferBufferSize];

namespace {

// Before the program first touches them.
const bool g_buffersAdvised = [] {
    platform::memory::PreferLargePages(g_WriteBuffer, kTransferBufferSize);
    platform::memory::PreferLargePages(g_VerifyBuffer, kTransferBufferSize);
    return true;
}();

} // namespace
