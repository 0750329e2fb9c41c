/*
 * Parses one input line and sorts it into a refusal text, a scheme request or a command call,
 * keeping the line's id as JSON text for the answer. A syntax error refuses the line with id null,
 * while a too-deep line is refused with the depth text but still echoes a primitive id taken from
 * the shallow value. The presence of a "scheme" key, whatever its value, selects the scheme path;
 * any other object becomes a call.
 */
#include "request_line.hpp"

#include <optional>

namespace kelm::shell::headless {

namespace {

std::string echoed_id(const Json& request) {
    auto it = request.find("id");
    // dump() gives the id back as JSON, so an id of "a" is echoed with its quotes and an array or
    // object id is echoed whole.
    return it == request.end() ? "null" : it->dump();
}

}  // namespace

RequestLine read_request_line(std::string_view line) {
    RequestLine out;
    auto parsed = parse_json(line);
    if (!parsed) {
        const Json& shallow = parsed.error().shallow;
        if (parsed.error().kind == JsonError::Kind::too_deep && shallow.is_object()) {
            auto it = shallow.find("id");
            // Only a primitive id is echoed here, since an array or object id in the shallow value
            // may have lost parts left out at the depth limit.
            if (it != shallow.end() && it->is_primitive()) out.id = it->dump();
        }
        out.request = parsed.error().kind == JsonError::Kind::too_deep
                          ? parsed.error().text()
                          : "request is not a JSON object";
        return out;
    }
    Json& request = parsed->value;
    if (!request.is_object()) {
        out.request = "request is not a JSON object";
        return out;
    }
    out.id = echoed_id(request);
    // A field of the request: its text, the default when absent, nothing
    // when it holds another type.
    auto field = [&](const char* key, const char* fallback) -> std::optional<std::string> {
        auto it = request.find(key);
        if (it == request.end()) return fallback;
        if (!it->is_string()) return std::nullopt;
        return it->get<std::string>();
    };
    if (request.contains("scheme")) {
        auto scheme = field("scheme", ""), uri = field("uri", ""), method = field("method", "GET");
        if (!scheme || !uri || !method) {
            out.request = "scheme, uri and method must be strings";
            return out;
        }
        SchemeLine scheme_line{std::move(*scheme), {}};
        scheme_line.request.uri = std::move(*uri);
        scheme_line.request.method = std::move(*method);
        out.request = std::move(scheme_line);
        return out;
    }
    auto cmd = field("cmd", ""), window = field("window", "main"),
         origin = field("origin", "local");
    if (!cmd || !window || !origin) {
        out.request = "cmd, window and origin must be strings";
        return out;
    }
    InvokeRequest call;
    call.cmd = std::move(*cmd);
    if (auto it = request.find("args"); it != request.end()) {
        call.body = std::move(*it);
        // The recorded pointers are made relative to args, so "/args/x" becomes "/x" to match the
        // body.
        call.wide_whole_numbers = wide_whole_numbers_under(parsed->wide_whole_numbers, "args");
    }
    call.window = *window;
    call.webview = std::move(*window);
    if (*origin != "local") call.origin = Origin::remote(std::move(*origin));
    out.request = std::move(call);
    return out;
}

}  // namespace kelm::shell::headless
