// What a viewer request names: the application id and the display name of
// a copy in the viewer cache, read from the path of the request's address.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace kelm::documents {

struct ViewerTarget {
    std::string application_id;  // as written: plain decimal, optionally negative
    std::string name;            // decoded, valid UTF-8
};

// The path of an address: after the scheme and the authority, before any
// query or fragment; "/" when empty.
std::string_view uri_path(std::string_view uri);

// Every "%" followed by two hexadecimal digits becomes the byte they spell,
// in one pass; the bytes are then read as UTF-8 with U+FFFD for each maximal
// invalid subpart.
std::string percent_decode(std::string_view piece);

// Leading slashes dropped, split at the next slash into id and name, the
// name decoded and both checked. Fails with the text of the 404 answer.
std::expected<ViewerTarget, std::string> viewer_target(std::string_view path);

}  // namespace kelm::documents
