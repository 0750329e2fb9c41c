#include "viewer_request.hpp"

#include <algorithm>

#include "document_error.hpp"
#include "platform/text/percent.hpp"
#include "platform/text/text.hpp"
#include "stored_path.hpp"

namespace kelm::documents {

namespace {

bool is_ascii_alpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ":".
std::size_t scheme_length(std::string_view uri) {
    if (uri.empty() || !is_ascii_alpha(uri[0])) return 0;
    std::size_t i = 1;
    while (i < uri.size() && (is_ascii_alpha(uri[i]) || is_ascii_digit(uri[i]) || uri[i] == '+' ||
                              uri[i] == '-' || uri[i] == '.')) {
        ++i;
    }
    // Without a colon after the scheme characters the length is 0, so an address with no scheme is
    // read wholly as path.
    return i < uri.size() && uri[i] == ':' ? i + 1 : 0;
}

bool is_plain_decimal_id(std::string_view id) {
    // A lone "-" is empty once the sign is dropped, so it fails.
    if (!id.empty() && id.front() == '-') id.remove_prefix(1);
    return !id.empty() && std::all_of(id.begin(), id.end(), is_ascii_digit);
}

}  // namespace

std::string_view uri_path(std::string_view uri) {
    std::string_view rest = uri.substr(scheme_length(uri));
    if (rest.starts_with("//")) {
        std::size_t authority_end = rest.find_first_of("/?#", 2);
        rest = authority_end == std::string_view::npos ? std::string_view()
                                                       : rest.substr(authority_end);
    }
    rest = rest.substr(0, rest.find_first_of("?#"));
    return rest.empty() ? std::string_view("/") : rest;
}

std::string percent_decode(std::string_view piece) {
    return text::utf8_lossy(text::percent_decode(piece));
}

std::expected<ViewerTarget, std::string> viewer_target(std::string_view path) {
    // The min covers an all-slash path, where find_first_not_of answers npos: "/" becomes empty
    // and then fails as a missing filename.
    path.remove_prefix(std::min(path.find_first_not_of('/'), path.size()));
    std::size_t slash = path.find('/');
    if (slash == std::string_view::npos) return std::unexpected("missing filename");
    std::string_view id = path.substr(0, slash);
    std::string name = percent_decode(path.substr(slash + 1));
    // The name is checked after decoding, so "%2F" reaches the check as a slash.
    if (!is_plain_name(name))
        return std::unexpected(document_error_to_string(DocumentError::invalid_filename()));
    if (!is_plain_decimal_id(id)) return std::unexpected("missing application id");
    return ViewerTarget{std::string(id), std::move(name)};
}

}  // namespace kelm::documents
