// The four image paths of the settings, in settings-file order, with the
// option that names each on the command line. The cramfs path is kept in
// settings files but no option names it and the run never fuses it.
#pragma once

#include "cli/fuse_options.h"

#include <optional>
#include <string>

namespace cli {

struct ImagePath {
    const char* what;
    const char* option;                               // null: no option names it
    std::optional<std::string> FuseOptions::*value;   // null with option
    bool fused;
};

// Item i is path i of the settings (CommandSettings::paths).
inline constexpr ImagePath kImagePaths[] = {
    {"bootloader", "--bootloader", &FuseOptions::bootloader, true},
    {"kernel", "--kernel", &FuseOptions::kernel, true},
    {"cramfs", nullptr, nullptr, false},
    {"rootfs", "--rootfs", &FuseOptions::rootfs, true},
};

} // namespace cli
