#include "platform/shell/glob.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelm::shell {
namespace {

struct Case {
    std::string pattern, text;
    GlobKind kind;
    bool matches;
};

TEST(Glob, MatchesWholeTextsWithCaseCounting) {
    const GlobKind plain = GlobKind::Plain, path = GlobKind::Path;
    const Case cases[] = {
        {"main", "main", plain, true},
        {"main", "Main", plain, false},
        {"main", "mainx", plain, false},
        {"main", "", plain, false},
        {"", "", plain, true},
        {"*", "", plain, true},
        {"a?c", "abc", plain, true},
        {"a?c", "ac", plain, false},
        {"*a*b", "xaxxb", plain, true},
        {"*a*b", "xaxxbc", plain, false},
        {"https://*", "https://example.com/a/b?c#d", plain, true},
        {"https://*", "https://", plain, true},
        {"https://*", "HTTPS://example.com", plain, false},
        {"https://*", " https://example.com", plain, false},
        {"mailto:*", "mailto:me@example.com", plain, true},
        {"tel:*", "tel", plain, false},
        {"**", "/any/path/at/all", path, true},
        {"**", "", path, true},
        {"/home/*", "/home/a", path, true},
        {"/home/*", "/home/a/b", path, false},
        {"/home/**", "/home/a/b", path, true},
        {"/home/?", "/home//", path, false},
        {"*.pdf", "a/b.pdf", path, false},
        {"**/*.pdf", "a/b.pdf", path, true},
        {"*.pdf", "a/b.pdf", plain, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(glob_match(c.pattern, c.text, c.kind), c.matches) << c.pattern << " ~ " << c.text;
    }
}

// Twenty thousand a's against eight stars: the first pattern must fail and the second succeed
// quickly, which a matcher trying every way to split the text among the stars could not do.
TEST(Glob, ManyStarsOverALongTextDoNotBacktrack) {
    std::string text(20000, 'a');
    EXPECT_FALSE(glob_match("*a*a*a*a*a*a*a*a*b", text));
    EXPECT_TRUE(glob_match("*a*a*a*a*a*a*a*a*", text));
}

}  // namespace
}  // namespace kelm::shell
