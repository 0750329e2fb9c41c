/*
 * Checks parse_json: a single value with only space, tab, CR or LF around it, a nesting limit of
 * max_json_depth enforced without recursing into deeper input, whole numbers too wide for 64-bit
 * integers kept by JSON Pointer with their digits, and a callback that sees each object key with
 * its depth. outcome turns a result into one comparable string.
 */
#include "platform/shell/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelm::shell {
namespace {

// Wraps inner in levels arrays, so nested(2, "7") is [[7]].
std::string nested(std::size_t levels, std::string_view inner = "") {
    return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// The outcome of a parse as one text: the value written out, or the failure.
std::string outcome(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed) return "fails: " + parsed.error().text();
    return parsed->value.dump();
}

TEST(ParseJson, OneValueAndOnlyWhiteSpaceAfterIt) {
    // A NUL byte, vertical tab, form feed, comment, second value or any other trailing byte fails;
    // the texts holding NULs are built with explicit lengths so the NUL survives.
    const std::pair<std::string, std::string> cases[] = {
        {R"( {"a": [1, "x"]} )", R"({"a":[1,"x"]})"},
        {"\t\r\n[true]\n\r\t ", "[true]"},
        {std::string("[1]\0junk", 8), "fails: not a JSON text"},
        {std::string("[1]\0", 4), "fails: not a JSON text"},
        {std::string("[\"a\0b\"]", 7), "fails: not a JSON text"},
        {"[1] [2]", "fails: not a JSON text"},
        {"[1] x", "fails: not a JSON text"},
        {"[1]\v", "fails: not a JSON text"},
        {"[1]\f", "fails: not a JSON text"},
        {"[1] // note", "fails: not a JSON text"},
        {"[1]\xEF\xBB\xBF", "fails: not a JSON text"},
        {"[1],", "fails: not a JSON text"},
        {"", "fails: not a JSON text"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

TEST(ParseJson, NestingUpToTheLimitIsBuiltBeyondItRefused) {
    EXPECT_EQ(outcome(nested(max_json_depth, "7")), nested(max_json_depth, "7"));
    EXPECT_EQ(outcome(nested(max_json_depth + 1)), "fails: JSON text nests deeper than 512 levels");
    // Far beyond the limit nothing is built, so nothing recurses on it.
    EXPECT_EQ(outcome(nested(200000)), "fails: JSON text nests deeper than 512 levels");
    std::string objects;
    // i runs from 0 through max_json_depth, opening max_json_depth + 1 objects, one level too
    // deep.
    for (std::size_t i = 0; i <= max_json_depth; ++i) objects += R"({"k":)";
    objects += '1';
    objects.append(max_json_depth + 1, '}');
    EXPECT_EQ(outcome(objects), "fails: JSON text nests deeper than 512 levels");
    // A syntax error counts before the depth.
    EXPECT_EQ(outcome(nested(max_json_depth + 1) + "]"), "fails: not a JSON text");
}

// On too_deep the error still carries a shallow value holding the members around the deep one,
// both before and after it.
TEST(ParseJson, TheShallowPartOfATooDeepTextIsKeptWhole) {
    auto parsed =
        parse_json(R"({"before": [1, {"x": 2}], "deep": )" + nested(100000) + R"(, "after": "z"})");
    ASSERT_FALSE(parsed);
    ASSERT_EQ(parsed.error().kind, JsonError::Kind::too_deep);
    const Json& shallow = parsed.error().shallow;
    EXPECT_EQ(shallow["before"].dump(), R"([1,{"x":2}])");
    EXPECT_EQ(shallow["after"], "z");
}

// 18446744073709551616 is one past the largest unsigned 64-bit value and -9223372036854775809 one
// below the smallest signed one; such numbers become floats in value while their text is kept
// under a JSON Pointer, where ~ is written ~0 and / is ~1. wide_whole_numbers_under re-roots the
// pointers found below one top-level key.
TEST(ParseJson, WholeNumbersBeyondBothRangesKeepTheirDigits) {
    auto parsed = parse_json(
        R"({"a": 18446744073709551616, "b": [0, {"c~/": -9223372036854775809}],
            "fits": [18446744073709551615, -9223372036854775808], "float": [1e19, 2.0]})");
    ASSERT_TRUE(parsed);
    EXPECT_TRUE(parsed->value["a"].is_number_float());
    EXPECT_EQ(
        parsed->wide_whole_numbers,
        (WideWholeNumbers{{"/a", "18446744073709551616"}, {"/b/1/c~0~1", "-9223372036854775809"}}));
    EXPECT_EQ(wide_whole_numbers_under(parsed->wide_whole_numbers, "b"),
              (WideWholeNumbers{{"/1/c~0~1", "-9223372036854775809"}}));
    EXPECT_TRUE(wide_whole_numbers_under(parsed->wide_whole_numbers, "a").empty());
}

// A repeated key keeps its last value, so wide numbers later overwritten (m, f, the first n, the
// first k) are dropped and o keeps its second number; n! and n0 stay although they start with n.
TEST(ParseJson, AKeyGivenAgainLeavesOnlyTheWideNumbersThatStand) {
    const std::string w = "18446744073709551616";
    auto parsed = parse_json(R"({"m": 99999944073709551616, "m": 9,
        "f": 99999944073709551616, "f": 1.5,
        "n": {"x": )" + w + R"(, "y": [)" +
                             w + R"(]}, "n!": )" + w + R"(, "n0": )" + w +
                             R"(, "n": [1],
        "o": 18446744073709551617, "o": )" +
                             w + R"(, "a": [{"k": )" + w + R"(, "k": 2}]})");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->value["m"], 9);
    EXPECT_EQ(parsed->wide_whole_numbers, (WideWholeNumbers{{"/n!", w}, {"/n0", w}, {"/o", w}}));
}

// Depth counts arrays too: c sits in the object inside b's array, so it is reported at 4 after a
// at 1 and b at 2.
TEST(ParseJson, KeysAreWatchedWithTheirDepth) {
    std::vector<std::string> seen;
    auto parsed = parse_json(R"({"a": {"b": [{"c": 1}]}, "d": 2})",
                             [&](std::size_t depth, const std::string& key) {
                                 seen.push_back(std::to_string(depth) + key);
                             });
    ASSERT_TRUE(parsed);
    EXPECT_EQ(seen, (std::vector<std::string>{"1a", "2b", "4c", "1d"}));
}

}  // namespace
}  // namespace kelm::shell
