/*
 * Matches a whole text against a glob in one pass over the pattern, keeping for each text prefix
 * whether the pattern read so far matches it.
 */
#include "glob.hpp"

#include <vector>

namespace kelm::shell {

bool glob_match(std::string_view pattern, std::string_view text, GlobKind kind) {
    auto crossable = [&](char c) { return kind == GlobKind::Plain || c != '/'; };
    // matched[j]: the pattern read so far matches the first j bytes of text.
    std::vector<char> matched(text.size() + 1, 0), next(text.size() + 1, 0);
    matched[0] = 1;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char p = pattern[i];
        if (p == '*') {
            bool any = i + 1 < pattern.size() && pattern[i + 1] == '*';
            if (any) ++i;
            next[0] = matched[0];
            for (std::size_t j = 1; j <= text.size(); ++j) {
                // A star either matches nothing (matched[j]) or extends its match by one byte: for
                // "a*" on "ab", next[2] follows from next[1]. In Path mode a single star stops at
                // "/", while "**" does not.
                next[j] = matched[j] || (next[j - 1] && (any || crossable(text[j - 1])));
            }
        } else {
            next[0] = 0;
            for (std::size_t j = 1; j <= text.size(); ++j) {
                char t = text[j - 1];
                next[j] = matched[j - 1] && (p == '?' ? crossable(t) : p == t);
            }
        }
        matched.swap(next);
    }
    return matched[text.size()] != 0;
}

}  // namespace kelm::shell
