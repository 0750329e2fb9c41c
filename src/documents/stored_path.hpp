// The documents folder and the layout under it: one folder per application
// id, holding files under their stored names.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document_error.hpp"
#include "platform/fs/fs.hpp"
#include "platform/paths/path_rules.hpp"
#include "platform/shell/app_handle.hpp"

namespace kelm::documents {

// The current data folder joined with "documents", created with every
// missing parent. Read anew on every call: a change of data folder applies
// to the next operation.
DocumentResult<fs::Path> documents_dir(const shell::AppHandle& app);

// A name that may be joined into a path: not empty, neither "." nor "..",
// holding none of "/", "\" and ":", and on Windows none that Windows takes
// as another (a trailing dot or space, a device name).
using paths::is_plain_name;

// Accepts a relative path whose every component, split at "/" and "\", is a
// plain name; a test of the text alone.
DocumentResult<void> check_stored_path(std::string_view stored_path);

// A new random UUID, "_" and the picked file's name.
std::string new_stored_name(std::string_view file_name);
// The application id in decimal, "/" and the stored name.
std::string stored_path(std::int64_t application_id, std::string_view stored_name);

// The folder of an application's files under `folder`: named by the id in decimal.
fs::Path application_folder(const fs::Path& folder, std::int64_t application_id);

}  // namespace kelm::documents
