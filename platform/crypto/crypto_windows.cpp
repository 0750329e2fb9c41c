// windows.h comes first: the other system headers build on it.
#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <stdexcept>

#include "crypto.hpp"

namespace kelm::crypto {

namespace {

// An algorithm provider opened once for the process; BCrypt providers may be
// shared by threads.
class Provider {
  public:
    // On failure the handle stays null and the object is never built, so the destructor never
    // closes a null handle.
    explicit Provider(const wchar_t* algorithm) {
        if (!BCRYPT_SUCCESS(::BCryptOpenAlgorithmProvider(&handle_, algorithm, nullptr, 0))) {
            throw std::runtime_error("cannot open the system's hash provider");
        }
    }
    // No copies: each copy would close the same handle in its destructor.
    Provider(const Provider&) = delete;
    Provider& operator=(const Provider&) = delete;
    ~Provider() { ::BCryptCloseAlgorithmProvider(handle_, 0); }
    BCRYPT_ALG_HANDLE get() const { return handle_; }

  private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

template <std::size_t N>
std::array<std::uint8_t, N> digest(const Provider& provider, std::string_view bytes) {
    BCRYPT_HASH_HANDLE hash = nullptr;
    if (!BCRYPT_SUCCESS(::BCryptCreateHash(provider.get(), &hash, nullptr, 0, nullptr, 0, 0))) {
        throw std::runtime_error("digest failed");
    }
    bool ok = true;
    while (ok && !bytes.empty()) {
        // Feeds at most 1 << 30 bytes per call so the length fits a ULONG; a 3 GiB input takes
        // three calls.
        ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
        // The API takes a non-const pointer but only reads the bytes.
        auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
        ok = BCRYPT_SUCCESS(::BCryptHashData(hash, data, chunk, 0));
        bytes.remove_prefix(chunk);
    }
    std::array<std::uint8_t, N> out{};
    // Finishing is skipped once a step has failed, but the hash handle is destroyed either way.
    ok = ok && BCRYPT_SUCCESS(::BCryptFinishHash(hash, out.data(), N, 0));
    ::BCryptDestroyHash(hash);
    if (!ok) throw std::runtime_error("digest failed");
    return out;
}

}  // namespace

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    // A function-local static: it is opened on the first call, with initialisation that is
    // thread-safe, and closed at process exit.
    static const Provider provider(BCRYPT_SHA256_ALGORITHM);
    return digest<32>(provider, bytes);
}

std::array<std::uint8_t, 48> sha384(std::string_view bytes) {
    static const Provider provider(BCRYPT_SHA384_ALGORITHM);
    return digest<48>(provider, bytes);
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    out.reserve(4 * ((bytes.size() + 2) / 3));
    // Whole groups of three bytes per call, so the pieces join without padding.
    constexpr std::size_t piece = std::size_t{3} << 28;
    while (!bytes.empty()) {
        auto part = bytes.first(std::min(bytes.size(), piece));
        DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
        DWORD length = 0;
        auto size = static_cast<DWORD>(part.size());
        // The first call, with no buffer, only reports the length needed.
        if (!::CryptBinaryToStringA(part.data(), size, flags, nullptr, &length)) {
            throw std::runtime_error("base64 encoding failed");
        }
        std::string text(length, '\0');
        if (!::CryptBinaryToStringA(part.data(), size, flags, text.data(), &length)) {
            throw std::runtime_error("base64 encoding failed");
        }
        // After the second call `length` excludes the terminating NUL, so the resize drops it.
        text.resize(length);
        out += text;
        bytes = bytes.subspan(part.size());
    }
    return out;
}

std::string uuid_v4() {
    std::array<std::uint8_t, 16> id{};
    if (!BCRYPT_SUCCESS(
            ::BCryptGenRandom(nullptr, id.data(), id.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        throw std::runtime_error("the system's random numbers are unavailable");
    }
    // Version nibble set to 4 in the high half of byte 6.
    id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
    // Variant bits set to binary 10 in the top of byte 8.
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits, 36 characters
        // in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(hex[id[i] >> 4]);
        text.push_back(hex[id[i] & 0x0F]);
    }
    return text;
}

}  // namespace kelm::crypto
