// The answer to a viewer request: the copy's bytes with its content type and
// an inline disposition, or 404 with a short text.
#pragma once

#include <string>
#include <string_view>

#include "platform/fs/fs.hpp"
#include "platform/shell/app_handle.hpp"
#include "platform/shell/scheme.hpp"

namespace kelm::documents {

// Chosen by the name's ending, letter case ignored; "application/octet-stream"
// when none matches.
std::string_view content_type_for(std::string_view name);

// "inline; filename=\"<name without double quotes>\""
std::string content_disposition(std::string_view name);

// Every byte visible ASCII, a space, a tab or 0x80 to 0xFF.
bool is_valid_header_value(std::string_view value);

// "could not read {path}: {error}"
std::string read_error_text(const fs::Path& path, const fs::IoError& error);

// Builds the one answer for the request and hands it to the responder.
void serve_viewer_document(const shell::AppHandle& app, const shell::SchemeRequest& request,
                           const shell::SchemeResponder& responder);

}  // namespace kelm::documents
