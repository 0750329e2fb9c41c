// The JSON value type of the shell, the one parse through which every JSON
// text from outside enters the host, and the descriptions of found values
// that argument readers put into their "invalid type" texts.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace kelm::shell {

// Objects keep their keys in ascending byte order.
using Json = nlohmann::json;

// How deep arrays and objects may nest in a JSON text that enters the host.
// Copying, writing out and comparing a value recurse once per level, so a
// deeper text is refused before any part beyond the limit is built.
inline constexpr std::size_t max_json_depth = 512;

// Whole numbers written beyond both 64-bit ranges, which a value holds only
// as floating point, with their text as written: by JSON pointer
// ("/args/applicationId").
using WideWholeNumbers = std::map<std::string, std::string>;

struct ParsedJson {
    Json value;
    WideWholeNumbers wide_whole_numbers;
};

struct JsonError {
    enum class Kind { syntax, too_deep };
    Kind kind;
    // For `too_deep`: the value as far as the limit, each array or object
    // that begins beyond it left out.
    Json shallow;

    // "not a JSON text", or "JSON text nests deeper than 512 levels"
    std::string text() const;
};

// Sees each object key as it is read, with the count of arrays and objects
// around it (1 for a key of the outermost object).
using JsonKeyWatch = std::function<void(std::size_t depth, const std::string& key)>;

// Exactly one JSON value, with nothing after it but JSON white space; a NUL
// byte anywhere is a failure too.
std::expected<ParsedJson, JsonError> parse_json(std::string_view text,
                                                const JsonKeyWatch& watch = {});

// The entries below the member `key` of the outermost object, their pointers
// taken from that member.
WideWholeNumbers wide_whole_numbers_under(const WideWholeNumbers& numbers, std::string_view key);

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence" or "map".
std::string describe_found(const Json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const Json& found, std::string_view expected);

}  // namespace kelm::shell
