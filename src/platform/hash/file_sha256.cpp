// One-shot digests: of bytes in memory, and of a whole file read in pieces of 1 MiB.
#include "platform/hash/sha256.h"

#include <fstream>
#include <vector>

namespace platform::hash {

std::string Sha256Of(const void* data, std::size_t length) {
    Sha256 digest;
    digest.Add(data, length);
    return digest.Finish();
}

std::optional<std::string> FileSha256(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    Sha256 digest;
    std::vector<char> piece(1 << 20);
    while (file) {
        file.read(piece.data(), static_cast<std::streamsize>(piece.size()));
        digest.Add(piece.data(), static_cast<std::size_t>(file.gcount()));
    }
    if (!file.eof())
        return std::nullopt;
    std::string finished = digest.Finish();
    if (finished.empty())
        return std::nullopt;
    return finished;
}

} // namespace platform::hash
