// One line of the headless harness's input, read into the call or scheme
// request that it asks for.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "platform/shell/invoke.hpp"
#include "platform/shell/scheme.hpp"

namespace kelm::shell::headless {

struct SchemeLine {
    std::string scheme;
    SchemeRequest request;
};

struct RequestLine {
    // The line's "id" as JSON text, for its answer to echo; "null" when it
    // has none that can be echoed.
    std::string id = "null";
    // The call, the scheme request, or the text that refuses the line.
    std::variant<InvokeRequest, SchemeLine, std::string> request;
};

// A line nested beyond the JSON depth limit is refused; its id is still
// echoed when it is a plain value (not an array or object), read in full
// whatever its place in the line.
RequestLine read_request_line(std::string_view line);

}  // namespace kelm::shell::headless
