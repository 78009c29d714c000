// Digests through libcrypto's digest interface.
#include "platform/hash/sha256.h"

#include "platform/hash/hex_digits.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform::hash {

namespace {
const EVP_MD* MethodOf(Digest::Algorithm algorithm) {
    return algorithm == Digest::Algorithm::sha1 ? EVP_sha1() : EVP_sha256();
}
} // namespace

// Owns the libcrypto context; failed makes Finish and SoFar give empty once any update has failed,
// until Finish starts over.
struct Digest::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool failed = false;  // a call failed since the last start
    ~State() { EVP_MD_CTX_free(context); }
};

Digest::Digest(Algorithm algorithm) : m_algorithm(algorithm), m_state(std::make_unique<State>()) {
    // This throws, so no Digest exists whose context is missing or uninitialised.
    if (m_state->context == nullptr || EVP_DigestInit_ex(m_state->context, MethodOf(algorithm), nullptr) != 1)
        throw std::runtime_error("the digest is not available from libcrypto");
}

Digest::~Digest() = default;

void Digest::Add(const void* data, std::size_t length) {
    if (EVP_DigestUpdate(m_state->context, data, length) != 1)
        m_state->failed = true;
}

std::string Digest::SoFar() const {
    // The copy's own fresh setup is overwritten by EVP_MD_CTX_copy_ex, and finishing the copy
    // leaves this digest's context untouched, so more can still be added.
    Digest copy(m_algorithm);
    if (m_state->failed || EVP_MD_CTX_copy_ex(copy.m_state->context, m_state->context) != 1)
        return "";
    return copy.Finish();
}

std::string Digest::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = !m_state->failed && EVP_DigestFinal_ex(m_state->context, digest, &length) == 1;
    // The context is reinitialised whether or not finishing worked, so the object starts over
    // empty; if reinitialising fails, the next Finish gives empty.
    m_state->failed = EVP_DigestInit_ex(m_state->context, MethodOf(m_algorithm), nullptr) != 1;
    return done ? HexDigits(digest, length) : std::string();
}

} // namespace platform::hash
