#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <uuid/uuid.h>

#include <stdexcept>

#include "crypto.hpp"

namespace kelm::crypto {

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> digest(const EVP_MD* md, std::string_view bytes) {
    std::array<std::uint8_t, N> out{};
    unsigned int len = 0;
    bool made = EVP_Digest(bytes.data(), bytes.size(), out.data(), &len, md, nullptr) == 1;
    // The library keeps state per thread and frees it when the thread ends.
    // Digests run on detached threads too (a database connection's), which
    // may still be ending when the process exits: the state goes at once.
    OPENSSL_thread_stop();
    if (!made || len != N) throw std::runtime_error("digest failed");
    return out;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    return digest<32>(EVP_sha256(), bytes);
}

std::array<std::uint8_t, 48> sha384(std::string_view bytes) {
    return digest<48>(EVP_sha384(), bytes);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string uuid_v4() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return std::string(text, 36);
}

}  // namespace kelm::crypto
