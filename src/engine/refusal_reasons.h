// Why the plan refuses a step, in words the operator can act on: the check
// that refused and the numbers it compared. The dialog's own message for a
// refusal ("Check the partition and file size") names no check; the
// command line prints this beside it, and the record keeps it.
#pragma once

#include "engine/card_area.h"
#include "engine/card_layout.h"

#include <string>
#include <vector>

namespace engine {

// The first reason the BL2 block (with BL1 above it) does not fit the
// layout for a bootloader image of imageLength bytes; empty when it fits.
std::string WhyBootloaderDoesNotFit(const CardLayout& layout, std::uint64_t imageLength);
// The same for the kernel image and its partition.
std::string WhyKernelDoesNotFit(const CardLayout& layout, std::uint64_t imageLength);
// The same for `sectors` root file-system sectors from `start`, beside the
// areas the run writes before them.
std::string WhyRootfsDoesNotFit(const CardLayout& layout, std::uint32_t start, std::uint64_t sectors,
                                const std::vector<AreaWrite>& earlier);

} // namespace engine
