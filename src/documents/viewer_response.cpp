#include "viewer_response.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <utility>

#include "document_error.hpp"
#include "platform/fs/beneath.hpp"
#include "platform/text/text.hpp"
#include "viewer_cache.hpp"
#include "viewer_request.hpp"

namespace kelm::documents {

namespace {

bool ends_with_ignoring_case(std::string_view name, std::string_view lower_ending) {
    if (name.size() < lower_ending.size()) return false;
    std::string_view tail = name.substr(name.size() - lower_ending.size());
    return std::equal(tail.begin(), tail.end(), lower_ending.begin(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

shell::SchemeResponse not_found(std::string_view text) {
    return shell::SchemeResponse{404, {}, shell::Bytes(text.begin(), text.end())};
}

shell::SchemeResponse viewer_response(const shell::AppHandle& app, std::string_view uri) {
    auto target = viewer_target(uri_path(uri));
    if (!target) return not_found(target.error());
    auto cache = viewer_cache_dir(app);
    if (!cache) return not_found(document_error_to_string(cache.error()));
    fs::Path path = fs::join(fs::join(*cache, target->application_id), target->name);
    // The cache is the boundary: a link in it (the application's folder or
    // the copy) is not followed out of it, whoever put it there.
    // The answer carries the open file rather than its bytes: the backend
    // streams them as the web view takes them, so no copy of a large
    // document is held in memory. A copy renamed over this one meanwhile
    // leaves this file whole; one that ends before its size fails the answer.
    const std::string_view steps[] = {target->application_id, target->name};
    auto file = fs::open_read_beneath(*cache, steps);
    if (!file) return not_found(read_error_text(path, file.error()));
    auto size = file->size();
    if (!size) return not_found(read_error_text(path, size.error()));
    std::string disposition = content_disposition(target->name);
    if (!is_valid_header_value(disposition)) return not_found("failed to parse header value");
    return shell::SchemeResponse{200,
                                 {{"Content-Type", std::string(content_type_for(target->name))},
                                  {"Content-Disposition", std::move(disposition)},
                                  {"Cache-Control", "no-cache"}},
                                 shell::FileBody{std::move(*file), *size}};
}

}  // namespace

std::string_view content_type_for(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> types{{
        {".pdf", "application/pdf"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".gif", "image/gif"},
        {".txt", "text/plain; charset=utf-8"},
        {".md", "text/plain; charset=utf-8"},
    }};
    for (const auto& [ending, type] : types) {
        if (ends_with_ignoring_case(name, ending)) return type;
    }
    return "application/octet-stream";
}

std::string content_disposition(std::string_view name) {
    std::string value = "inline; filename=\"";
    std::copy_if(name.begin(), name.end(), std::back_inserter(value),
                 [](char c) { return c != '"'; });
    value += '"';
    return value;
}

bool is_valid_header_value(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
    });
}

std::string read_error_text(const fs::Path& path, const fs::IoError& error) {
    return text::fill("could not read {}: {}", fs::lossy_text(path), error.text());
}

void serve_viewer_document(const shell::AppHandle& app, const shell::SchemeRequest& request,
                           const shell::SchemeResponder& responder) {
    responder.respond(viewer_response(app, request.uri));
}

}  // namespace kelm::documents
