#include "platform/text/text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelm::text {
namespace {

TEST(Text, FillReplacesPlaceholdersInOrder) {
    EXPECT_EQ(fill("invalid args `{}` for command `{}`: {}", "k", "c", "r"),
              "invalid args `k` for command `c`: r");
    EXPECT_EQ(fill("{} (os error {})", "No such file", 2), "No such file (os error 2)");
}

TEST(Text, JsonStringEscapesOnlyWhatJsonRequires) {
    EXPECT_EQ(json_string("C:\\a/b \"q\" \xC3\xA9\n\x01"),
              "\"C:\\\\a/b \\\"q\\\" \xC3\xA9\\n\\u0001\"");
}

// Texts are passed over eight bytes at a time: every character that needs an
// escape, and a non-ASCII one, at every place within and across those words,
// gives the literal that a JSON library writes, and appends to what is there.
TEST(Text, JsonStringMatchesAJsonLibraryWhereverAnEscapeFalls) {
    std::vector<std::string> specials = {"\"", "\\", "\x1f", "\x7f", "\xC3\xA9", "/"};
    for (int c = 0; c < 0x20; ++c) specials.emplace_back(1, static_cast<char>(c));
    for (const auto& special : specials) {
        for (std::size_t at = 0; at <= 17; ++at) {
            std::string input = std::string(at, 'a') + special + std::string(17 - at, 'b');
            EXPECT_EQ(json_string(input), nlohmann::json(input).dump()) << at;
            std::string out = "[";
            append_json_string(out, input);
            EXPECT_EQ(out, "[" + nlohmann::json(input).dump()) << at;
        }
    }
}

TEST(Text, Utf8ValidityIsJudgedWhereverTheOddByteFalls) {
    for (std::size_t at = 0; at <= 17; ++at) {
        std::string padding(at, 'a');
        EXPECT_TRUE(is_valid_utf8(padding + "\xE2\x82\xAC" + std::string(9, 'b'))) << at;
        EXPECT_FALSE(is_valid_utf8(padding + "\xE2\x82" + std::string(9, 'b'))) << at;
        EXPECT_FALSE(is_valid_utf8(padding + "\xFF" + std::string(9, 'b'))) << at;
    }
}

TEST(Text, LossyDecodingReplacesEachMaximalInvalidSubpart) {
    struct Case {
        std::string in, out;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"abc", "abc"},
        {"\xC3\xA9", "\xC3\xA9"},
        {"\xFF", fffd},
        {"\xE2\x82", fffd},  // truncated sequence: one replacement
        {"\xE2\x82x", fffd + "x"},
        {"\xC0\xAF", fffd + fffd},             // overlong: each byte
        {"\xED\xA0\x80", fffd + fffd + fffd},  // surrogate
        {"\xF0\x9F\x98", fffd},
    };
    for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out);
}

TEST(Text, BlankMeansOnlyWhiteSpace) {
    EXPECT_TRUE(is_blank(""));
    EXPECT_TRUE(is_blank(" \t\r\n\xC2\xA0\xE3\x80\x80"));
    EXPECT_FALSE(is_blank("\n x \n"));
    EXPECT_FALSE(is_blank("\xE2\x80\x8B"));  // zero-width space has no White_Space
}

}  // namespace
}  // namespace kelm::text
