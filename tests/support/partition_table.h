// An MBR partition table written into a card image file, for tests that
// attach the image to a loop device and let partx make its partitions.
#pragma once

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// Linux partitions, each {first sector, sectors}, in the order given.
inline void WritePartitionTable(const std::string& image,
                                const std::vector<std::pair<std::uint32_t, std::uint32_t>>& partitions) {
    std::array<std::uint8_t, 512> mbr{};
    for (std::size_t index = 0; index < partitions.size(); ++index) {
        std::uint8_t* entry = mbr.data() + 446 + 16 * index;
        entry[4] = 0x83;  // Linux
        for (int i = 0; i < 4; ++i) {
            entry[8 + i] = static_cast<std::uint8_t>(partitions[index].first >> (8 * i));
            entry[12 + i] = static_cast<std::uint8_t>(partitions[index].second >> (8 * i));
        }
    }
    mbr[510] = 0x55;
    mbr[511] = 0xAA;
    std::fstream(image, std::ios::in | std::ios::out | std::ios::binary)
        .write(reinterpret_cast<const char*>(mbr.data()), mbr.size());
}

} // namespace test_support
