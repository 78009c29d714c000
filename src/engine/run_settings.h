// The settings a fusing run works from, as the operator set them: the card
// found by the drive check, the partition sizes and their units, the SRAM
// (BL1) and eFuse sizes, the SDHC reserve, the root file system's start
// sector and the paths of the images the run fuses. A value: the dialog
// takes it from its boxes, the command line from its options.
#pragma once

#include <cstdint>
#include <string>

namespace engine {

struct RunSettings {
    int diskNumber = 0;                   // the system's number of the card's disk
    std::uint32_t totalSectors = 0;       // the card's size, from the drive check
    std::uint32_t bootloaderPartSize = 0; // partition sizes, as typed
    std::uint32_t kernelPartSize = 0;
    std::uint32_t rootfsPartSize = 0;
    std::uint32_t bootloaderUnit = 0;     // bytes per unit of the bootloader's size
    std::uint32_t kernelUnit = 0;         // bytes per unit of the kernel's size
    std::uint32_t bl1Size = 0;            // bytes; 0 when no SRAM size is valid
    std::uint32_t efuseSize = 0;          // bytes
    std::uint32_t sdhcReserve = 0;        // sectors
    std::uint32_t rootfsStartSector = 0;
    std::u16string bootloaderPath;
    std::u16string kernelPath;
    std::u16string rootfsPath;
};

} // namespace engine
