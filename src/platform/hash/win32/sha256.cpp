// SHA-256 through the system's cryptography services (BCrypt).
#include "platform/hash/sha256.h"

#include "platform/hash/hex_digits.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace platform::hash {

namespace {
constexpr ULONG kDigestBytes = 32;
}

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash != nullptr)
            BCryptDestroyHash(hash);
        if (algorithm != nullptr)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    if (BCryptOpenAlgorithmProvider(&m_state->algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0 ||
        BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0) != 0)
        throw std::runtime_error("SHA-256 is not available from the system");
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, std::size_t length) {
    // The system takes at most 4 GiB at a time.
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (length > 0) {
        const ULONG piece = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
        BCryptHashData(m_state->hash, const_cast<UCHAR*>(bytes), piece, 0);
        bytes += piece;
        length -= piece;
    }
}

std::string Sha256::SoFar() const {
    Sha256 copy;
    BCryptDestroyHash(copy.m_state->hash);
    copy.m_state->hash = nullptr;
    BCryptDuplicateHash(m_state->hash, &copy.m_state->hash, nullptr, 0, 0);
    return copy.Finish();
}

std::string Sha256::Finish() {
    UCHAR digest[kDigestBytes];
    BCryptFinishHash(m_state->hash, digest, kDigestBytes, 0);
    BCryptDestroyHash(m_state->hash);
    m_state->hash = nullptr;
    BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0);
    return HexDigits(digest, kDigestBytes);
}

} // namespace platform::hash
