// Glob patterns of the command gate and its scopes.
#pragma once

#include <string_view>

namespace kelm::shell {

enum class GlobKind {
    // Labels and URLs: "*" stands for any run of characters, "/" included.
    Plain,
    // Paths: "*" and "?" stay within one path component, "**" crosses them.
    Path,
};

// Whole-text match, letter case counting; "?" stands for one byte. Takes
// time proportional to the pattern's length times the text's, whatever the
// pattern, so that a long text from a page cannot make it backtrack.
bool glob_match(std::string_view pattern, std::string_view text, GlobKind kind = GlobKind::Plain);

}  // namespace kelm::shell
