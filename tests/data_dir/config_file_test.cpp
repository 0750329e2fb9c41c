/*
 * Pins down the exact bytes config_to_bytes writes for a Config and the rules parse_config uses to
 * read text back. The round-trip test feeds the writer's output straight into the reader, so the
 * two functions must agree on escaping. The table test then fixes which other JSON texts the
 * reader accepts, including a one-element array form, and which it refuses.
 */
#include "src/data_dir/config_file.hpp"

#include <gtest/gtest.h>

namespace kelm::data_dir {
namespace {

TEST(ConfigFile, BytesOfEachValue) {
    EXPECT_EQ(config_to_bytes({}), "{\n  \"custom_data_dir\": null\n}");
    // 29 bytes, counted as brace and newline (2), two spaces (2), the quoted key (17), colon and
    // space (2), null (4), then newline and brace (2).
    EXPECT_EQ(config_to_bytes({}).size(), 29u);
    // A backslash is doubled on output, so the path's one separator becomes two escaped ones.
    EXPECT_EQ(config_to_bytes({"D:\\Jobs"}), "{\n  \"custom_data_dir\": \"D:\\\\Jobs\"\n}");
    EXPECT_EQ(config_to_bytes({"/a \"q\"/caf\xC3\xA9/\t\x01"}),
              "{\n  \"custom_data_dir\": \"/a \\\"q\\\"/caf\xC3\xA9/\\t\\u0001\"\n}");
}

TEST(ConfigFile, WrittenBytesReadBack) {
    // The empty string must come back as an empty string, distinct from the null that an empty
    // Config writes.
    for (const Config& c :
         {Config{}, Config{"D:\\Jobs\\"}, Config{"/a \"q\"/caf\xC3\xA9/\n"}, Config{""}}) {
        auto back = parse_config(config_to_bytes(c));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->custom_data_dir, c.custom_data_dir);
    }
}

TEST(ConfigFile, ReadingRules) {
    struct Case {
        const char* text;
        bool valid;
        std::optional<std::string> dir;
    };
    // Rules the table fixes: keys match case-sensitively, and unknown or nested keys are skipped,
    // even nested duplicates. A duplicate top-level key fails, and only a string or null is a
    // legal value. Whitespace other than space, tab, CR and LF fails, as do a trailing comma,
    // bytes ahead of the brace, or anything after the closing value. A top-level array holding
    // exactly one string or null is read as the folder.
    const Case cases[] = {
        {R"({"custom_data_dir": "/x"})", true, "/x"},
        {R"({"custom_data_dir": null})", true, std::nullopt},
        {R"({})", true, std::nullopt},
        {R"({"Custom_data_dir": "/x"})", true, std::nullopt},
        {R"({"other": [1, {"a": 2}], "custom_data_dir": "/x", "more": null})", true, "/x"},
        {R"({"o": {"custom_data_dir": 1, "custom_data_dir": 2}, "custom_data_dir": "/x"})", true,
         "/x"},
        {" \t\r\n{\"custom_data_dir\": \"/x\"} \r\n\t", true, "/x"},
        {R"(["/x"])", true, "/x"},
        {R"([null])", true, std::nullopt},
        {R"({"custom_data_dir": "/x", "custom_data_dir": "/x"})", false, {}},
        {R"({"custom_data_dir": 5})", false, {}},
        {R"({"custom_data_dir": true})", false, {}},
        {R"({"custom_data_dir": ["/x"]})", false, {}},
        {R"({"custom_data_dir": "/x",})", false, {}},
        {R"({"custom_data_dir": "/x"} {})", false, {}},
        {R"({"custom_data_dir": "/x"}x)", false, {}},
        {"\xEF\xBB\xBF{\"custom_data_dir\": \"/x\"}", false, {}},
        {"\f{\"custom_data_dir\": \"/x\"}", false, {}},
        {R"([])", false, {}},
        {R"(["/x", "/y"])", false, {}},
        {R"([5])", false, {}},
        {R"([["/x"]])", false, {}},
        {R"("/x")", false, {}},
        {"5", false, {}},
        {"true", false, {}},
        {"null", false, {}},
        {"", false, {}},
    };
    for (const auto& c : cases) {
        auto got = parse_config(c.text);
        // The case text is streamed so a failure names the row; ASSERT stops at the first row
        // whose validity is wrong.
        ASSERT_EQ(got.has_value(), c.valid) << c.text;
        if (got) {
            EXPECT_EQ(got->custom_data_dir, c.dir) << c.text;
        }
    }
}

}  // namespace
}  // namespace kelm::data_dir
