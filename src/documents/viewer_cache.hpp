// The viewer cache: copies of stored documents under the display names the
// page shows them by, always in the default data folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "document_error.hpp"
#include "platform/fs/fs.hpp"
#include "platform/shell/app_handle.hpp"

namespace kelm::documents {

// "viewer-cache" in the default data folder, created with every missing parent.
DocumentResult<fs::Path> viewer_cache_dir(const shell::AppHandle& app);

// Refuses a blank name, one holding "/", "\", ":" or "..", ".", and on
// Windows a name that Windows takes as another (a trailing dot or space, a
// device name).
DocumentResult<void> check_desired_name(std::string_view desired_name);

// Copies the stored file to the cache as <id>/<desired name>, replacing an
// earlier copy; answers the copy's path as lossy text.
DocumentResult<std::string> prepare_document_for_viewing(const shell::AppHandle& app,
                                                         std::int64_t application_id,
                                                         std::string_view stored_path,
                                                         std::string_view desired_name);

}  // namespace kelm::documents
