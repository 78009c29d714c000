// What the system knows of the card behind a drive letter, for the per-card
// record and for telling one insertion of a card from another: its device
// or file, size, vendor, model, serial number and, where the reader shows
// it, the SD card's own CID. Empty texts where the system does not know.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform::storage {

struct CardFacts {
    char letter = 0;
    std::string device;  // the disk's device, or the image file
    std::uint64_t sectors = 0;
    std::string vendor, model;
    // A USB reader's serial number is the reader's, not the card's; the
    // card's own identity is its CID, shown by SD/MMC hosts.
    std::string serial;
    std::string cid;
    // One insertion of one card: the same for as long as the card stays in,
    // another one after it is taken out and put back (or swapped).
    std::string insertion;
    // The medium itself for as long as it stays in, whatever is written to
    // it, and never another medium's, even after a restart of the machine:
    // on Linux the device with the kernel's disk sequence number and the
    // boot's id, or an image file's device and inode. Empty where the system
    // gives nothing that certain (Windows, a kernel without disk sequence
    // numbers).
    std::string medium;
};

std::optional<CardFacts> DescribeCard(char letter);

} // namespace platform::storage
