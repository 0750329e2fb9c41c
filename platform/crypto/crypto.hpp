// Digests and random identifiers from the system's cryptography.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kelm::crypto {

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::array<std::uint8_t, 48> sha384(std::string_view bytes);

std::string base64_encode(std::span<const std::uint8_t> bytes);

// A new random version-4 UUID in its 36-character lower-case text form.
std::string uuid_v4();

}  // namespace kelm::crypto
