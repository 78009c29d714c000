// The run's two sector transfer buffers: 8 MiB each (one root file-system
// chunk), static, zero at start, aligned for unbuffered device reads.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kTransferBufferSize = 8388608;
extern std::uint8_t g_WriteBuffer[kTransferBufferSize];
extern std::uint8_t g_VerifyBuffer[kTransferBufferSize];
