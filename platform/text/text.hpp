// Small text helpers shared by every module: message templates, JSON string
// literals, lossy UTF-8 decoding and the Unicode White_Space test.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelm::text {

namespace detail {
void fill_next(std::string& out, std::string_view& rest, std::string_view value);
inline std::string_view as_view(std::string_view s) { return s; }
inline std::string_view as_view(const std::string& s) { return s; }
inline std::string_view as_view(const char* s) { return s; }
}  // namespace detail

// Replaces each "{}" of `pattern`, left to right, with the next argument.
// Integers are written in decimal. Surplus placeholders stay as they are.
template <class... Args>
std::string fill(std::string_view pattern, const Args&... args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    std::string_view rest = pattern;
    auto one = [&](const auto& arg) {
        if constexpr (std::integral<std::decay_t<decltype(arg)>>) {
            detail::fill_next(out, rest, std::to_string(arg));
        } else {
            detail::fill_next(out, rest, detail::as_view(arg));
        }
    };
    (one(args), ...);
    out.append(rest);
    return out;
}

// The text as a JSON string literal: quotes, backslashes and control
// characters escaped, every other character (non-ASCII and "/" included)
// written as itself.
std::string json_string(std::string_view utf8);

// The same literal appended to `out`.
void append_json_string(std::string& out, std::string_view utf8);

// Decodes bytes as UTF-8, replacing each maximal invalid subpart with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

// Decodes one code point at `pos` of valid UTF-8 and advances `pos`.
char32_t next_code_point(std::string_view utf8, std::size_t& pos);

// Unicode White_Space property.
bool is_white_space(char32_t c);

// True when the UTF-8 text is empty or only White_Space characters.
bool is_blank(std::string_view utf8);

// Trailing ASCII white space removed (for system error descriptions).
std::string_view trim_end_ascii(std::string_view s);

}  // namespace kelm::text
