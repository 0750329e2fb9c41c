/*
 * Checks admits, which decides whether a target in a named field passes a call's scopes: the
 * command scopes, and a global scope when there is one. A deny entry refuses a target even when an
 * allow entry would admit it. An entry for another field, an entry with a non-string value and a
 * non-object entry admit nothing for that field. With no scopes at all, nothing is admitted.
 */
#include "platform/opener/scope.hpp"

#include <gtest/gtest.h>

#include "platform/shell/gate.hpp"

namespace kelm::opener {
namespace {

using shell::Json;

TEST(OpenerScope, DenyEntriesRefuseBeforeAnyAllowEntryAdmits) {
    shell::Scope command{{Json::object({{"url", "https://*"}})},
                         {Json::object({{"url", "https://blocked.example/*"}})}};
    shell::Scope global{{Json::object({{"url", "mailto:*"}}), Json::object({{"path", "**"}}),
                         Json::object({{"url", 5}}), Json::array()},
                        {}};
    shell::CallScopes scopes{{&command}, &global};
    struct Case {
        std::string field, target;
        bool admitted;
    };
    const Case cases[] = {
        {"url", "https://example.com/", true},
        {"url", "mailto:me@example.com", true},
        {"url", "https://blocked.example/page", false},
        {"url", "http://example.com/", false},
        {"url", "**", false},
        {"path", "/any/file.pdf", true},
        {"path", "https://example.com/", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(admits(scopes, c.field, c.target), c.admitted) << c.field << " " << c.target;
    }
    EXPECT_FALSE(admits({}, "url", "https://example.com/"));
}

TEST(OpenerScope, PathPatternsKeepStarsInsideOneFolder) {
    shell::Scope documents{{Json::object({{"path", "/data/documents/*"}})}, {}};
    shell::CallScopes scopes{{&documents}, nullptr};
    EXPECT_TRUE(admits(scopes, "path", "/data/documents/cv.pdf"));
    // A single star does not cross a folder separator, so a file one folder deeper is refused.
    EXPECT_FALSE(admits(scopes, "path", "/data/documents/old/cv.pdf"));
}

}  // namespace
}  // namespace kelm::opener
