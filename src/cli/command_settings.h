// The settings "strovane fuse" runs with, held as the window holds them: the
// items chosen in the drive, size and unit lists, the sizes and start sector
// typed, and the four image paths in settings-file order. They start as the
// window starts, take a settings file as its Load button does, then the
// options; a settings file is saved from them as its Save button saves.
#pragma once

#include "cli/fuse_options.h"
#include "engine/run_settings.h"
#include "platform/wintypes.h"
#include "engine/settings_text.h"

#include <array>
#include <optional>
#include <string>

namespace cli {

struct CommandSettings {
    int driveItem = -1;  // item 0 is drive D; -1: no drive chosen
    int sramItem = 1;    // "8 KB"
    int efuseItem = 0;   // "1 KB"
    std::array<int, 3> unitItems{0, 1, 1};  // bootloader "KB", kernel "MB", root file system "MB"
    DWORD bootloaderPartSize = 512;
    DWORD kernelPartSize = 4;
    DWORD rootfsPartSize = 8;
    DWORD rootfsStartSector = 0;
    bool sdhc = false;  // the window's SDHC box, unchecked at start and kept in no settings file
    std::array<std::u16string, settings::kPathFieldCount> paths;  // bootloader, kernel, cramfs, rootfs

    // The drive chosen, 'D' to 'Z'.
    std::optional<char> Letter() const;

    // Takes a settings file's first 2048 bytes as loading does: what the file
    // does not give is the first item of each list, the sizes as they are
    // and "0" for each path; a list position the list does not have is no
    // selection.
    void Load(const settings::FileBytes& bytes);
    // The settings file's bytes, with the paths as they are.
    settings::FileBytes Saved() const;

    // Puts the options given over these settings; a relative image path
    // becomes a full one, as the window's Browse buttons store them.
    void Apply(const FuseOptions& options);

    // The run's settings on the disk and size the drive check found.
    engine::RunSettings ForRun(int diskNumber, DWORD totalSectors) const;
};

} // namespace cli
