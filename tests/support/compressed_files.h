// Compressed images for the tests, made by the compressors people use
// (gzip, xz, zstd, bzip2), and the damage a download or a copy can do to
// them: cut short, or a byte changed in the middle.
#pragma once

#include "support/whole_file.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace testing_files {

struct Compressor {
    const char* name;     // as the file error names the format
    const char* suffix;   // the file name's usual ending
    const char* command;  // takes a file name, writes standard output
};

// Fast settings: the tests are about reading, not about ratios.
inline const Compressor kCompressors[] = {
    {"gzip", ".gz", "gzip -1 -n -c"},
    {"xz", ".xz", "xz -0 -T1 -c"},
    {"zstd", ".zst", "zstd -q -1 -c"},
    {"bzip2", ".bz2", "bzip2 -1 -c"},
};

enum class Input { file, pipe };

// Compresses source into target with the compressor. Given a file, zstd
// records the image's length in its frame header; given a pipe, it cannot.
inline void Compress(const Compressor& compressor, const std::string& source, const std::string& target,
                     Input input = Input::file) {
    const std::string command = input == Input::file
        ? std::string(compressor.command) + " '" + source + "' >'" + target + "'"
        : "cat '" + source + "' | " + compressor.command + " >'" + target + "'";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

inline std::vector<std::uint8_t> ReadAll(const std::string& path) {
    return test_support::WholeFile<std::vector<std::uint8_t>>(path);
}

inline void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// An image that compresses somewhat, like a real one: runs of zeros between
// bytes that do not repeat.
inline std::vector<std::uint8_t> ImageBytes(std::size_t length, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t state = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        bytes[i] = (i / 4096) % 3 == 0 ? 0 : static_cast<std::uint8_t>(state >> 24);
    }
    return bytes;
}

// The file without its second half.
inline void CutShort(const std::string& path) {
    std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
}

// One byte in the middle of the compressed data changed.
inline void ChangeMiddleByte(const std::string& path) {
    std::vector<std::uint8_t> bytes = ReadAll(path);
    bytes[bytes.size() / 2] ^= 0x55;
    WriteAll(path, bytes);
}

} // namespace testing_files
