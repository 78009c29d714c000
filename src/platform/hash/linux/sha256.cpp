// SHA-256 through libcrypto's digest interface.
#include "platform/hash/sha256.h"

#include "platform/hash/hex_digits.h"

#include <openssl/evp.h>

#include <stdexcept>

namespace platform::hash {

struct Sha256::State {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    if (m_state->context == nullptr || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available from libcrypto");
}

Sha256::~Sha256() = default;

void Sha256::Add(const void* data, std::size_t length) { EVP_DigestUpdate(m_state->context, data, length); }

std::string Sha256::SoFar() const {
    Sha256 copy;
    EVP_MD_CTX_copy_ex(copy.m_state->context, m_state->context);
    return copy.Finish();
}

std::string Sha256::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, digest, &length);
    EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr);
    return HexDigits(digest, length);
}

} // namespace platform::hash
