// The application scheme: the web view's requests for the program's own
// pages, answered from the embedded asset table.
#include "app.hpp"
#include "origin.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/text.hpp"

namespace kelm::shell {

namespace {

constexpr std::string_view entry_page = "/index.html";

// The request's path without query, fragment, origin and one trailing "/",
// decoded; "index.html" when nothing is left.
std::string request_path(std::string_view uri) {
    uri = uri.substr(0, uri.find_first_of("?#"));
    std::string_view path = uri.starts_with(app_origin) ? uri.substr(app_origin.size()) : "";
    if (path.ends_with('/')) path.remove_suffix(1);
    std::string decoded = text::utf8_lossy(text::percent_decode(path));
    if (decoded.empty()) return "index.html";
    if (decoded.front() == '/') decoded.erase(0, 1);
    return decoded;
}

// The table key: the path's names behind a leading "/", with "\" separating
// like "/"; empty names and "." name nothing.
std::string asset_key(std::string_view path) {
    std::string key;
    while (!path.empty()) {
        std::size_t end = std::min(path.find_first_of("/\\"), path.size());
        std::string_view name = path.substr(0, end);
        if (!name.empty() && name != ".") key.append("/").append(name);
        path.remove_prefix(std::min(end + 1, path.size()));
    }
    return key.empty() ? "/" : key;
}

std::string_view content_type(std::string_view key) {
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {".html", "text/html"},    {".js", "text/javascript"}, {".css", "text/css"},
        {".svg", "image/svg+xml"}, {".png", "image/png"},
    };
    for (auto [extension, type] : types) {
        if (key.ends_with(extension)) return type;
    }
    return "application/octet-stream";
}

}  // namespace

SchemeResponse serve_app_scheme(const Context& context, const SchemeRequest& request) {
    std::string path = request_path(request.uri);
    std::string key = asset_key(path);
    for (std::string candidate :
         {key, key + ".html", key + "/index.html", std::string(entry_page)}) {
        if (auto bytes = context.assets.get(candidate)) {
            return SchemeResponse{
                200, {{"Content-Type", std::string(content_type(candidate))}}, std::move(*bytes)};
        }
    }
    std::string body = text::fill("asset not found: {}", path);
    return SchemeResponse{500, {{"Content-Type", "text/plain"}}, Bytes(body.begin(), body.end())};
}

}  // namespace kelm::shell
