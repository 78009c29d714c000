// The four image paths of the dialog, in settings-file order, with the
// option that names each on the command line. The cramfs path is kept in
// settings files but no option names it and the run never fuses it.
#pragma once

#include "cli/fuse_options.h"
#include "ui/VEXODlg.h"

#include <optional>
#include <string>

namespace cli {

struct ImagePath {
    const char* what;
    const char* option;                               // null: no option names it
    std::optional<std::string> FuseOptions::*value;   // null with option
    CString CVEXODlg::*member;
    bool fused;
};

inline constexpr ImagePath kImagePaths[] = {
    {"bootloader", "--bootloader", &FuseOptions::bootloader, &CVEXODlg::m_strBootloaderPath, true},
    {"kernel", "--kernel", &FuseOptions::kernel, &CVEXODlg::m_strKernelPath, true},
    {"cramfs", nullptr, nullptr, &CVEXODlg::m_strCramfsPath, false},
    {"rootfs", "--rootfs", &FuseOptions::rootfs, &CVEXODlg::m_strRootfsPath, true},
};

} // namespace cli
