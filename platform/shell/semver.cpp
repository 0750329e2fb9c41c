/*
 * Parses and prints semantic versions. parse_semver first cuts the build part at the first '+',
 * then the pre-release at the first '-' of what is left, and validates each as dot-separated
 * identifiers. It then reads exactly three dot-separated numbers from the rest. to_string joins
 * the parts back, leaving out empty ones.
 */
#include "semver.hpp"

#include <charconv>

namespace kelm::shell {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A decimal number without leading zeros that fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text) {
    // "0" passes but "01" and "" fail; from_chars then rejects overflow and any character left
    // over.
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Dot-separated, non-empty identifiers; pre-release numbers have no
// leading zeros.
bool valid_identifiers(std::string_view text, bool pre_release) {
    while (true) {
        // For the last part find gives npos, so substr takes the rest; a leading, trailing or
        // doubled dot yields an empty part and fails.
        std::string_view part = text.substr(0, text.find('.'));
        if (part.empty()) return false;
        bool numeric = true;
        for (char c : part) {
            if (!is_identifier_char(c)) return false;
            numeric = numeric && is_digit(c);
        }
        if (pre_release && numeric && part.size() > 1 && part[0] == '0') return false;
        // The last part spans the whole remaining text; otherwise drop it together with its dot.
        if (part.size() == text.size()) return true;
        text.remove_prefix(part.size() + 1);
    }
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer version;
    // Cutting '+' first keeps a '-' inside the build part in the build: in "1.0.0+a-b" the build
    // is "a-b" and there is no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        version.build = text.substr(plus + 1);
        if (!valid_identifiers(version.build, false)) return std::nullopt;
        text = text.substr(0, plus);
    }
    if (auto minus = text.find('-'); minus != std::string_view::npos) {
        version.pre = text.substr(minus + 1);
        if (!valid_identifiers(version.pre, true)) return std::nullopt;
        text = text.substr(0, minus);
    }
    std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        std::size_t dot = i < 2 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        auto number = parse_number(text.substr(0, dot));
        if (!number) return std::nullopt;
        *parts[i] = *number;
        // After the third number dot equals the size, and min keeps remove_prefix within bounds.
        text.remove_prefix(std::min(dot + 1, text.size()));
    }
    return version;
}

std::string to_string(const SemVer& v) {
    std::string out =
        std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    // Empty parts print nothing, so parse_semver of the result gives back an equal SemVer.
    if (!v.pre.empty()) out += "-" + v.pre;
    if (!v.build.empty()) out += "+" + v.build;
    return out;
}

}  // namespace kelm::shell
