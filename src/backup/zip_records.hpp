// The fixed parts of a ZIP archive's records, as the format lays them out,
// for the code that reads an archive's raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelm::backup::zip_records {

inline constexpr std::uint32_t end_signature = 0x06054b50;
inline constexpr std::uint32_t locator_signature = 0x07064b50;
inline constexpr std::uint32_t end64_signature = 0x06064b50;
inline constexpr std::uint32_t central_signature = 0x02014b50;
inline constexpr std::uint32_t local_signature = 0x04034b50;
inline constexpr std::size_t end_size = 22;
inline constexpr std::size_t locator_size = 20;
inline constexpr std::size_t end64_size = 56;
inline constexpr std::size_t central_size = 46;
inline constexpr std::size_t local_size = 30;
// Where a central record and a local header hold their general-purpose
// flags, and the flag that gives the entry's name as UTF-8.
inline constexpr std::size_t central_flags_at = 8;
inline constexpr std::size_t local_flags_at = 6;
inline constexpr std::uint16_t utf8_name_flag = 0x0800;

// A little-endian field at `at`, which the caller has checked lies inside.
template <class T>
T field(std::string_view bytes, std::size_t at) {
    T value = 0;
    for (std::size_t i = sizeof(T); i-- > 0;) {
        value = static_cast<T>(value << 8 | static_cast<unsigned char>(bytes[at + i]));
    }
    return value;
}

}  // namespace kelm::backup::zip_records
