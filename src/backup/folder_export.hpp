// The folder-tree export: a root folder under the chosen destination, one
// folder per application with its text files and copies of its documents.
// Free names are picked so that nothing that exists is overwritten.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "backup_error.hpp"
#include "folder_request.hpp"
#include "platform/fs/fs.hpp"
#include "platform/shell/app_handle.hpp"

namespace kelm::backup {

struct FolderArchiveResult {
    std::string root_path;  // lossy text of the path
    std::uint64_t applications_written = 0;
};

BackupResult<FolderArchiveResult> export_folder_archive(const shell::AppHandle& app,
                                                        const FolderArchiveRequest& request);

// {"root_path":…,"applications_written":n}
std::string folder_archive_result_to_json(const FolderArchiveResult& result);

// Creates a folder under `parent` with the first name that nothing holds:
// `base`, else with the suffix "{base} - {suffix}" and "{base} - {suffix}
// ({n})", or without one "{base} ({n})", for n from 2 to 999. A name is
// taken when the creation finds something there, a file as much as a
// folder, so two exports racing for a name never share the folder.
BackupResult<fs::Path> create_unique_folder(const fs::Path& parent, std::string_view base,
                                            const std::optional<std::string_view>& suffix);

// A file name in `folder` that nothing holds: `name`, else "{stem} ({n}){ext}"
// for n from 2 to 999, the extension starting at the last "." unless that
// is the name's first character. Creates nothing.
BackupResult<fs::Path> unique_file_path(const fs::Path& folder, std::string_view name);

}  // namespace kelm::backup
