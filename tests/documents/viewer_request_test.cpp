/*
 * Checks the three steps that turn a viewer address into an application id and a file name: taking
 * the path out of the URI, percent-decoding one piece once, and splitting, decoding and checking
 * that path. Each test runs a table of cases and streams the input into a failing expectation, so
 * the report names the row that broke.
 */
#include <gtest/gtest.h>

#include "src/documents/viewer_request.hpp"

namespace kelm::documents {
namespace {

TEST(UriPath, IsWhatStandsBetweenTheAuthorityAndTheQuery) {
    struct Case {
        std::string_view uri, path;
    };
    // The path ends at the first "?" or "#". An address with no path, the empty one included,
    // gives "/". Escapes such as "%20" are kept as they are, for the decoding that comes later.
    const Case cases[] = {
        {"viewerdoc://localhost/5/a.pdf", "/5/a.pdf"},
        {"viewerdoc://localhost/5/a.pdf?download=1", "/5/a.pdf"},
        {"viewerdoc://localhost/5/a.pdf#page=2", "/5/a.pdf"},
        {"http://viewerdoc.localhost/5/a%20b.pdf", "/5/a%20b.pdf"},
        {"viewerdoc://localhost", "/"},
        {"viewerdoc://localhost?x", "/"},
        {"viewerdoc:///5/a.pdf", "/5/a.pdf"},
        {"viewerdoc:/5/a.pdf", "/5/a.pdf"},
        {"/5/a.pdf", "/5/a.pdf"},
        {"", "/"},
    };
    for (const Case& c : cases) EXPECT_EQ(uri_path(c.uri), c.path) << c.uri;
}

TEST(PercentDecode, DecodesOnceAndReplacesInvalidUtf8) {
    struct Case {
        std::string_view piece, decoded;
    };
    // Malformed escapes ("a%", "a%4", "a%4g") stay literal, and hex digits may be in either case.
    // "+" stays a plus, not a space. "%2541" becomes "%41" and is not decoded again.
    const Case cases[] = {
        {"Resume%20%C3%A9t%C3%A9.pdf", "Resume été.pdf"},
        {"%c3%a9%C3%a9", "éé"},
        {"a%", "a%"},
        {"a%4", "a%4"},
        {"a%zz.pdf", "a%zz.pdf"},
        {"a%4g", "a%4g"},
        {"%%41", "%A"},
        {"%2541.pdf", "%41.pdf"},
        {"a+b.pdf", "a+b.pdf"},
        {"%2F", "/"},
        {"%FF.pdf", "\xef\xbf\xbd.pdf"},
        // One U+FFFD per maximal invalid subpart: a truncated three-byte
        // sequence is one, a lone continuation byte is another.
        {"%E2%82x%80", "\xef\xbf\xbdx\xef\xbf\xbd"},
        {"%F0%9F%98", "\xef\xbf\xbd"},
        {"%C0%AF", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"%ED%A0%80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) EXPECT_EQ(percent_decode(c.piece), c.decoded) << c.piece;
}

TEST(ViewerTarget, SplitsDecodesAndChecksInOrder) {
    struct Case {
        std::string_view path;
        std::string_view id_or_failure;
        // Left empty, it marks a row that must fail, with the failure text in id_or_failure.
        std::string_view name = "";
    };
    // Leading slashes are skipped and the rest splits at its first slash. No slash left gives
    // "missing filename", as in "//a.pdf". All that follows, slashes included, is the name, so
    // "/5/" has an empty name and "/5/a/b.pdf" a name with a slash. The id is kept as written,
    // sign and leading zeros included. It is never decoded, so "%35" fails.
    const Case cases[] = {
        {"/5/CV%20-%20Acme.pdf", "5", "CV - Acme.pdf"},
        {"////-12/a.pdf", "-12", "a.pdf"},
        {"/007/a.pdf", "007", "a.pdf"},
        {"/", "missing filename"},
        {"///", "missing filename"},
        {"/5", "missing filename"},
        {"/5/", "invalid filename"},
        {"/5/a/b.pdf", "invalid filename"},
        {"/5/a%2Fb.pdf", "invalid filename"},
        {"/5/a%5cb.pdf", "invalid filename"},
        {"/5/C%3Aa.pdf", "invalid filename"},
        {"/5/%2e%2E", "invalid filename"},
        {"/5/.", "invalid filename"},
        // The name is checked before the id.
        {"/x/..", "invalid filename"},
        {"/abc/a.pdf", "missing application id"},
        {"/5.0/a.pdf", "missing application id"},
        {"/5\\1/a.pdf", "missing application id"},
        {"/-/a.pdf", "missing application id"},
        {"/--5/a.pdf", "missing application id"},
        {"/5-/a.pdf", "missing application id"},
        {"/%35/a.pdf", "missing application id"},
        {"//a.pdf", "missing filename"},
    };
    for (const Case& c : cases) {
        auto target = viewer_target(c.path);
        if (c.name.empty()) {
            ASSERT_FALSE(target) << c.path;
            EXPECT_EQ(target.error(), c.id_or_failure) << c.path;
        } else {
            // ASSERT leaves the whole test on failure, so target-> below is never read from an
            // error. target.error() is streamed only when the assertion fails.
            ASSERT_TRUE(target) << c.path << ": " << target.error();
            EXPECT_EQ(target->application_id, c.id_or_failure) << c.path;
            EXPECT_EQ(target->name, c.name) << c.path;
        }
    }
}

}  // namespace
}  // namespace kelm::documents
