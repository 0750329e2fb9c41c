// Where the program's own content lives: the application scheme's pages and
// each custom scheme are addressed on the one host "localhost".
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app_handle.hpp"

namespace kelm::shell {

// The scheme that serves the embedded assets.
inline constexpr std::string_view app_scheme = "kelm";
// The origin every page of the program is served from.
inline constexpr std::string_view app_origin = "kelm://localhost";

// "<scheme>://localhost", the origin under which the web view addresses a
// custom scheme.
inline std::string origin_of(std::string_view scheme) {
    return std::string(scheme) + "://localhost";
}

// Whether the address lies on the origin: the origin itself, or the origin
// followed by a path. Another port, a user part or a longer host name is
// another origin.
inline bool is_on_origin(std::string_view uri, std::string_view origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

// The origins of the program's own content: the application origin first,
// then each custom scheme's.
inline std::vector<std::string> own_origins(const AppHandle& app) {
    std::vector<std::string> origins{std::string(app_origin)};
    for (const auto& scheme : app.schemes()) origins.push_back(origin_of(scheme));
    return origins;
}

}  // namespace kelm::shell
