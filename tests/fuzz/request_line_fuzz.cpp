// The harness's input lines as anything may write them: each is read or
// refused without harm, and what it hands on is a value within the JSON
// depth limit that writes out and reads back as itself.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "platform/shell/headless/request_line.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kelm::shell;
    auto read =
        headless::read_request_line(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parse_json(read.id)) std::abort();
    const auto* call = std::get_if<InvokeRequest>(&read.request);
    if (!call) return 0;
    const Json& body = std::get<Json>(call->body);
    auto again = parse_json(body.dump());
    if (!again || again->value != body) std::abort();
    // Each recorded number is the value that stands at its place.
    for (const auto& [pointer, written] : call->wide_whole_numbers) {
        const Json& value = body.at(Json::json_pointer(pointer));
        if (!value.is_number_float() ||
            value.get<double>() != std::strtod(written.c_str(), nullptr)) {
            std::abort();
        }
    }
    return 0;
}
