// A command of the machine's shell for tests that set up real devices
// (losetup, partx, mkfs): its output and error text joined, without the
// last line ends.
#pragma once

#include <array>
#include <cstdio>
#include <string>

namespace test_support {

inline std::string ShellOutput(const std::string& command, int* status = nullptr) {
    std::string output;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    std::array<char, 256> chunk{};
    while (pipe != nullptr && std::fgets(chunk.data(), chunk.size(), pipe) != nullptr)
        output += chunk.data();
    const int rc = pipe != nullptr ? ::pclose(pipe) : -1;
    if (status != nullptr)
        *status = rc;
    while (!output.empty() && output.back() == '\n')
        output.pop_back();
    return output;
}

} // namespace test_support
