// The window icon: the 32 by 32 image of the application icon, decoded when
// the program is built.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelm::config {

inline constexpr std::uint32_t window_icon_size = 32;
inline constexpr std::size_t window_icon_bytes = window_icon_size * window_icon_size * 4;

// 8-bit RGBA, straight alpha, rows from top to bottom.
extern const std::uint8_t window_icon_rgba[window_icon_bytes];

}  // namespace kelm::config
