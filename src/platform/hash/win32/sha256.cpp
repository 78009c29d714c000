// Digests through the system's cryptography services (BCrypt).
#include "platform/hash/sha256.h"

#include "platform/hash/hex_digits.h"

#include <windows.h>
#include <bcrypt.h>

#include <stdexcept>

namespace platform::hash {

namespace {
// This holds the larger of the two digests, SHA-256's 32 bytes; SHA-1 fills only the first 20.
constexpr ULONG kLongestDigestBytes = 32;
LPCWSTR AlgorithmId(Digest::Algorithm algorithm) {
    return algorithm == Digest::Algorithm::sha1 ? BCRYPT_SHA1_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
}
// These are the digest lengths BCryptFinishHash is told to fill, and HexDigits turns them into 40
// or 64 digits.
ULONG DigestBytes(Digest::Algorithm algorithm) { return algorithm == Digest::Algorithm::sha1 ? 20 : 32; }
} // namespace

struct Digest::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    bool failed = false;  // a call failed since the last start
    ~State() {
        if (hash != nullptr)
            BCryptDestroyHash(hash);
        if (algorithm != nullptr)
            BCryptCloseAlgorithmProvider(algorithm, 0);
    }
};

// The provider is opened first, and then a hash object on it; State's destructor frees whichever
// of the two was made, also when this throws.
Digest::Digest(Algorithm algorithm) : m_algorithm(algorithm), m_state(std::make_unique<State>()) {
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&m_state->algorithm, AlgorithmId(algorithm), nullptr, 0)) ||
        !BCRYPT_SUCCESS(BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0)))
        throw std::runtime_error("the digest is not available from the system");
}

Digest::~Digest() = default;

void Digest::Add(const void* data, std::size_t length) {
    // The system takes at most 4 GiB at a time.
    const auto* bytes = static_cast<const UCHAR*>(data);
    while (length > 0) {
        // Each call's length fits a ULONG: a 2.5 GiB buffer goes in as pieces of 1 GiB, 1 GiB and
        // 0.5 GiB.
        const ULONG piece = length > 0x40000000 ? 0x40000000 : static_cast<ULONG>(length);
        // Once failed is set, the remaining pieces are not hashed, and failed stays true until
        // Finish starts over.
        if (m_state->failed || !BCRYPT_SUCCESS(BCryptHashData(m_state->hash, const_cast<UCHAR*>(bytes), piece, 0)))
            m_state->failed = true;
        bytes += piece;
        length -= piece;
    }
}

std::string Digest::SoFar() const {
    Digest copy(m_algorithm);
    // The copy's own fresh hash is destroyed so that BCryptDuplicateHash can put the duplicate in
    // its place; if duplication fails the handle stays null, and the copy's destructor skips it.
    BCryptDestroyHash(copy.m_state->hash);
    copy.m_state->hash = nullptr;
    if (m_state->failed || !BCRYPT_SUCCESS(BCryptDuplicateHash(m_state->hash, &copy.m_state->hash, nullptr, 0, 0)))
        return "";
    return copy.Finish();
}

std::string Digest::Finish() {
    UCHAR digest[kLongestDigestBytes];
    const ULONG bytes = DigestBytes(m_algorithm);
    // hash is null only after an earlier Finish failed to create a new one, and then no finish is
    // tried.
    const bool done = !m_state->failed && m_state->hash != nullptr &&
                      BCRYPT_SUCCESS(BCryptFinishHash(m_state->hash, digest, bytes, 0));
    if (m_state->hash != nullptr)
        BCryptDestroyHash(m_state->hash);
    m_state->hash = nullptr;
    // A new hash object makes the next digest start empty; failing that, failed is set and the
    // next Finish gives empty.
    m_state->failed =
        !BCRYPT_SUCCESS(BCryptCreateHash(m_state->algorithm, &m_state->hash, nullptr, 0, nullptr, 0, 0));
    return done ? HexDigits(digest, bytes) : std::string();
}

} // namespace platform::hash
