// The backup archive: "manifest.json", "data.json", then one
// "documents/<stored path>" entry per listed document that is present.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backup_error.hpp"
#include "platform/shell/app_handle.hpp"

namespace kelm::backup {

// Writes the archive and answers the number of document bytes put into it.
// The archive is built beside `dest_path` and renamed over it only once it
// is complete and on the disk, so a failure leaves whatever stood there.
BackupResult<std::uint64_t> write_backup_zip(const shell::AppHandle& app,
                                             const std::string& dest_path,
                                             std::string_view manifest_json,
                                             std::string_view data_json,
                                             const std::vector<std::string>& document_stored_paths);

}  // namespace kelm::backup
