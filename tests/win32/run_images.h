// The images of a whole run in the temporary folder, of sizes that put each
// step on its own part of a card: a bootloader, a kernel and a root file
// system, each of its own bytes (Bytes with seeds 4, 5 and 6).
#pragma once

#include "card_image.h"

struct RunImages {
    RunImages() {
        WriteFileBytes(bootloader, Bytes(kBootloaderBytes, 4));
        WriteFileBytes(kernel, Bytes(kKernelBytes, 5));
        WriteFileBytes(rootfs, Bytes(kRootfsBytes, 6));
    }
    static constexpr std::size_t kBootloaderBytes = 300000;
    static constexpr std::size_t kKernelBytes = 2000000;
    static constexpr std::size_t kRootfsBytes = 1 << 20;
    const std::filesystem::path bootloader = TempFile("u-boot.bin");
    const std::filesystem::path kernel = TempFile("zImage");
    const std::filesystem::path rootfs = TempFile("rootfs.img");
};
