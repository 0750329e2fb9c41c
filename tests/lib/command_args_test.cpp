/*
 * Checks the argument readers that CommandArgs offers over an invoke call: reading one text, one
 * 64-bit integer or a list of texts by key, and looking up managed state. Each case parses JSON
 * args and builds a call through the app fixture under command name c. It copies the parser's
 * record of wide whole numbers onto the request, reads key k and compares either the value or the
 * exact failure text. Every failure text starts with the same prefix naming the key and the
 * command. It then gives a reason that names the kind of value found and the kind expected.
 */
#include "src/lib/command_args.hpp"

#include <gtest/gtest.h>

#include "tests/support/app_fixture.hpp"

namespace kelm::lib {
namespace {

// The reader's outcome as one text: the value written out, or the failure.
template <class T>
std::string outcome(const std::expected<T, std::string>& got) {
    // A failure gets a "fails: " prefix so it can never equal an expected value. A list joins each
    // item followed by ';', so an empty list gives "" and ["a", "b"] gives "a;b;".
    if (!got) return "fails: " + got.error();
    if constexpr (std::is_same_v<T, std::vector<std::string>>) {
        std::string all;
        for (const auto& s : *got) all += s + ";";
        return all;
    } else if constexpr (std::is_same_v<T, std::string>) {
        return *got;
    } else {
        // Only the i64 reader reaches this branch here, and std::to_string writes the integer in
        // decimal.
        return std::to_string(*got);
    }
}

TEST(CommandArgs, ReadersAndTheirFailureTexts) {
    struct Case {
        const char* reader;
        const char* args;
        const char* expected;
    };
    // Key lookup is case-sensitive ("K" does not find "k"), and an array of args counts as having
    // no key. The i64 cases sit at exactly the signed 64-bit minimum and maximum and one step past
    // each. A float with no fraction, 1.0, is still refused as a floating point.
    const Case cases[] = {
        {"text", R"({"k": "v", "app": 1})", "v"},
        {"text", R"({})",
         "fails: invalid args `k` for command `c`: command c missing required key k"},
        {"text", R"({"K": "v"})",
         "fails: invalid args `k` for command `c`: command c missing required key k"},
        {"text", R"([])",
         "fails: invalid args `k` for command `c`: command c missing required key k"},
        {"text", R"({"k": null})",
         "fails: invalid args `k` for command `c`: invalid type: null, expected a string"},
        {"text", R"({"k": 5})",
         "fails: invalid args `k` for command `c`: invalid type: integer `5`, expected a string"},
        {"text", R"({"k": ["v"]})",
         "fails: invalid args `k` for command `c`: invalid type: sequence, expected a string"},
        {"i64", R"({"k": -9223372036854775808})", "-9223372036854775808"},
        {"i64", R"({"k": 9223372036854775807})", "9223372036854775807"},
        {"i64", R"({"k": 9223372036854775808})",
         "fails: invalid args `k` for command `c`: invalid value: integer `9223372036854775808`, "
         "expected i64"},
        {"i64", R"({"k": 18446744073709551616})",
         "fails: invalid args `k` for command `c`: invalid value: integer "
         "`18446744073709551616`, expected i64"},
        {"i64", R"({"k": -9223372036854775809})",
         "fails: invalid args `k` for command `c`: invalid value: integer "
         "`-9223372036854775809`, expected i64"},
        {"i64", R"({"k": 1e19})",
         "fails: invalid args `k` for command `c`: invalid type: floating point `1e+19`, "
         "expected i64"},
        {"i64", R"({"k": "12"})",
         "fails: invalid args `k` for command `c`: invalid type: string \"12\", expected i64"},
        {"i64", R"({"k": 1.5})",
         "fails: invalid args `k` for command `c`: invalid type: floating point `1.5`, expected "
         "i64"},
        {"i64", R"({"k": 1.0})",
         "fails: invalid args `k` for command `c`: invalid type: floating point `1.0`, expected "
         "i64"},
        {"i64", R"({"k": true})",
         "fails: invalid args `k` for command `c`: invalid type: boolean `true`, expected i64"},
        {"i64", R"({"k": {}})",
         "fails: invalid args `k` for command `c`: invalid type: map, expected i64"},
        {"texts", R"({"k": ["a", "b"]})", "a;b;"},
        {"texts", R"({"k": []})", ""},
        {"texts", R"({"k": ["a", 5]})",
         "fails: invalid args `k` for command `c`: invalid type: integer `5`, expected a string"},
        {"texts", R"({"k": "a"})",
         "fails: invalid args `k` for command `c`: invalid type: string \"a\", expected a "
         "sequence"},
    };
    test::AppFixture fixture;
    for (const auto& c : cases) {
        auto parsed = shell::parse_json(c.args);
        ASSERT_TRUE(parsed) << c.args;
        shell::Invoke call = fixture.invoke("c", std::move(parsed->value));
        // As the request-line fuzz harness checks, a whole number too wide for the JSON value is
        // stored as a float, and its written text is recorded here by pointer. The i64 reader uses
        // that record to quote 18446744073709551616 as written rather than as a floating point.
        call.request.wide_whole_numbers = std::move(parsed->wide_whole_numbers);
        CommandArgs args(call);
        std::string got;
        // One reader runs per case, chosen by name. A name matching none of the three would leave
        // got empty, and the comparison would fail.
        if (std::string_view(c.reader) == "text") got = outcome(args.text("k"));
        if (std::string_view(c.reader) == "i64") got = outcome(args.i64("k"));
        if (std::string_view(c.reader) == "texts") got = outcome(args.texts("k"));
        EXPECT_EQ(got, c.expected) << c.reader << " " << c.args;
    }
}

TEST(CommandArgs, BytesPayloadAndMissingState) {
    test::AppFixture fixture;
    // The payload is raw bytes rather than JSON, so every key reader fails with a text naming the
    // bytes payload.
    shell::Invoke call = fixture.invoke("c", std::vector<std::uint8_t>{1, 2});
    CommandArgs args(call);
    EXPECT_EQ(args.text("k").error(),
              "invalid args `k` for command `c`: command c expected a value for key k but the IPC "
              "call used a "
              "bytes payload");
    // A state lookup fails until a value of that type is managed on the app handle, and the
    // failure names the field.
    EXPECT_EQ(args.state<int>("state").error(),
              "state not registered for field `state` of command `c`");
    // The same args object sees this registration made after it was built, so state is looked up
    // when it is read.
    fixture.handle().manage<int>(7);
    EXPECT_EQ(**args.state<int>("state"), 7);
}

}  // namespace
}  // namespace kelm::lib
