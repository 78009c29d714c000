// SHA-256 digests of images and of what was read back from a card, for the
// per-card record and the checks of bmap files (whose oldest form uses SHA-1). The system's own well-kept implementation does the work:
// libcrypto on Linux, the system's cryptography services on Windows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform::hash {

// A digest taken as the bytes come. SHA-256 for everything of this
// program's own; SHA-1 only to check the checksums of old bmap files.
class Digest {
public:
    enum class Algorithm { sha256, sha1 };

    explicit Digest(Algorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    void Add(const void* data, std::size_t length);
    // The digest as lower-case hexadecimal digits; the object then starts
    // over, empty. Empty when the system's digest failed on the way: no
    // digest is ever given for bytes that were not all digested.
    std::string Finish();
    // The digest of what was added so far (empty likewise); more may be
    // added after it.
    std::string SoFar() const;

private:
    struct State;
    Algorithm m_algorithm;
    std::unique_ptr<State> m_state;
};

class Sha256 : public Digest {
public:
    Sha256() : Digest(Algorithm::sha256) {}
};

// The digest of length bytes at data; empty when the system's digest failed.
std::string Sha256Of(const void* data, std::size_t length);

// The digest of a whole file, or nothing when it cannot be read.
std::optional<std::string> FileSha256(const std::filesystem::path& path);

} // namespace platform::hash
