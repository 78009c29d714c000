// The window's own layout: the built-in board "window" (res/boards/window.toml),
// whose settings are the window's choices. The card layout takes BL1's, the
// BL2 block's and the kernel partition's places from it.
#pragma once

#include "engine/board.h"

namespace engine {

// Read once from the program's resources; a built-in board that does not
// read is a fault of the program itself, and throws.
const Board& WindowBoard();

// The largest card the window's drive check accepts: the board's
// largest_card_sectors, 4 GiB of 512-byte sectors.
std::uint32_t WindowLargestCard();

// The names of the window board's settings, as the card layout sets them.
inline constexpr const char* kEfuseSetting = "efuse_sectors";
inline constexpr const char* kSdhcReserveSetting = "sdhc_reserve_sectors";
inline constexpr const char* kBl1Setting = "bl1_sectors";
inline constexpr const char* kBootloaderPartSetting = "bootloader_partition_sectors";
inline constexpr const char* kKernelPartSetting = "kernel_partition_sectors";

} // namespace engine
