// Restoring a backup, the host's share: unpacking the archive into the
// import staging folder, copying its documents into the documents folder,
// and removing the staging folder.
#pragma once

#include <cstdint>
#include <string>

#include "backup_error.hpp"
#include "platform/shell/app_handle.hpp"

namespace kelm::backup {

struct PreparedImport {
    std::string staging_dir;  // lossy text of the path
    std::string manifest_json;
    std::string data_json;
};

// Empties the staging folder, unpacks the archive at `src_path` into it and
// answers the texts of its "manifest.json" and "data.json".
BackupResult<PreparedImport> prepare_backup_import(const shell::AppHandle& app,
                                                   const std::string& src_path);

// {"staging_dir":…,"manifest_json":…,"data_json":…}
std::string prepared_import_to_json(const PreparedImport& prepared);

// Copies the staged file into the application's folder of the documents
// folder, under `target_filename`, replacing a file of that name.
BackupResult<void> import_backup_document(const shell::AppHandle& app,
                                          const std::string& staging_relative_path,
                                          std::int64_t target_app_id,
                                          const std::string& target_filename);

// Removes the staging folder when it is there; creates nothing.
BackupResult<void> cleanup_backup_staging(const shell::AppHandle& app);

}  // namespace kelm::backup
