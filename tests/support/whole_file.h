// A file's bytes, read whole in one request: a stream's character iterator
// takes seconds over a card image in the tests' unoptimized build.
#pragma once

#include <fstream>
#include <string>

namespace test_support {

// Empty when the file cannot be read.
template <typename Bytes = std::string>
Bytes WholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    Bytes bytes;
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    if (size <= 0)
        return bytes;
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

} // namespace test_support
