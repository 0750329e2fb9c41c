// Semantic versions (major.minor.patch, optional pre-release and build parts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelm::shell {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;  // without the leading "-" and "+"

    bool operator==(const SemVer&) const = default;
};

// Nothing when the text is not a semantic version.
std::optional<SemVer> parse_semver(std::string_view text);

std::string to_string(const SemVer& version);

}  // namespace kelm::shell
