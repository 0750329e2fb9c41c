/*
 * Checks parse_semver against Semantic Versioning: three numeric parts without leading zeros, each
 * up to the largest unsigned 64-bit value, an optional pre-release after - and build after +, and
 * a round trip through to_string for every accepted text.
 */
#include "platform/shell/semver.hpp"

#include <gtest/gtest.h>

namespace kelm::shell {
namespace {

TEST(SemVer, ParsesVersionsWithTheirOptionalParts) {
    struct Case {
        std::string text;
        SemVer version;
    };
    const Case cases[] = {
        {"1.0.0", {1, 0, 0, "", ""}},
        {"0.12.345", {0, 12, 345, "", ""}},
        {"1.0.0-alpha.1", {1, 0, 0, "alpha.1", ""}},
        {"1.0.0-x-y.0", {1, 0, 0, "x-y.0", ""}},
        {"1.0.0+build.007", {1, 0, 0, "", "build.007"}},
        {"1.0.0-rc.1+sha-5114f85", {1, 0, 0, "rc.1", "sha-5114f85"}},
        {"18446744073709551615.0.0", {18446744073709551615u, 0, 0, "", ""}},
    };
    for (const Case& c : cases) {
        auto parsed = parse_semver(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(*parsed, c.version) << c.text;
        EXPECT_EQ(to_string(*parsed), c.text);
    }
}

// Refused: missing or extra parts, leading zeros in numbers or numeric pre-release identifiers,
// surrounding spaces, a prefix, empty identifiers, underscores, and one past the 64-bit maximum;
// build metadata such as 007 keeps its leading zeros.
TEST(SemVer, RefusesWhatIsNoSemanticVersion) {
    for (const char* text : {"", "1", "1.0", "1.0.0.0", "1..0", "01.0.0", "1.00.0", "v1.0.0",
                             " 1.0.0", "1.0.0 ", "1.0.0-", "1.0.0+", "1.0.0-a..b", "1.0.0-01",
                             "1.0.0-a_b", "-1.0.0", "18446744073709551616.0.0", "1.0.x"}) {
        EXPECT_FALSE(parse_semver(text)) << text;
    }
}

}  // namespace
}  // namespace kelm::shell
