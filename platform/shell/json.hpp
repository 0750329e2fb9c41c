// The JSON value type of the shell, and the descriptions of found values
// that argument readers put into their "invalid type" texts.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace kelm::shell {

// Objects keep their keys in ascending byte order.
using Json = nlohmann::json;

// "null", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"", "sequence" or "map".
std::string describe_found(const Json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type(const Json& found, std::string_view expected);

}  // namespace kelm::shell
