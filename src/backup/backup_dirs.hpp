// The folders of the backup module: the documents folder of the current data
// folder, the default data folder, and the import staging folder in it.
#pragma once

#include "backup_error.hpp"
#include "platform/fs/fs.hpp"
#include "platform/shell/app_handle.hpp"

namespace kelm::backup {

inline constexpr const char* staging_folder_name = ".import-staging";

// The current data folder joined with "documents", read anew on every call
// and created with its parents.
BackupResult<fs::Path> backup_documents_dir(const shell::AppHandle& app);

// The default data folder (not created); `BackupError::Path` with the
// resolver's text when the platform cannot name it.
BackupResult<fs::Path> backup_app_data_dir(const shell::AppHandle& app);

// The default data folder joined with ".import-staging", created with its
// parents.
BackupResult<fs::Path> import_staging_dir(const shell::AppHandle& app);

}  // namespace kelm::backup
