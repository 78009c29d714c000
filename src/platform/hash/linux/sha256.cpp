// SHA-256 through libcrypto's digest interface.
#include "platform/hash/sha256.h"

#include "platform/hash/hex_digits.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform::hash {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    bool failed = false;  // a call failed since the last start
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    if (m_state->context == nullptr || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available from libcrypto");
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, std::size_t length) {
    if (EVP_DigestUpdate(m_state->context, data, length) != 1)
        m_state->failed = true;
}

std::string Sha256::SoFar() const {
    Sha256 copy;
    if (m_state->failed || EVP_MD_CTX_copy_ex(copy.m_state->context, m_state->context) != 1)
        return "";
    return copy.Finish();
}

std::string Sha256::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = !m_state->failed && EVP_DigestFinal_ex(m_state->context, digest, &length) == 1;
    m_state->failed = EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1;
    return done ? HexDigits(digest, length) : std::string();
}

} // namespace platform::hash
