// The folder-export request as the page sends it, and its readers. Each
// record is read from a JSON object (named keys, visited in ascending byte
// order) or from a JSON array (the fields in declaration order); a reading
// failure is one text, the first failure met.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/json.hpp"

namespace kelm::backup {

struct FolderFileSpec {
    std::string source_stored_path;
    std::string dest_filename;
    bool in_other_folder = false;
};

struct FolderApplicationSpec {
    std::string folder_name;
    std::string details_txt;
    std::optional<std::string> job_description_txt;
    std::optional<std::string> notes_txt;
    std::vector<FolderFileSpec> files;
};

struct FolderArchiveRequest {
    std::string dest_dir;
    std::string date_suffix;
    std::vector<FolderApplicationSpec> applications;
};

std::expected<FolderArchiveRequest, std::string> read_folder_archive_request(
    const shell::Json& value);
std::expected<FolderApplicationSpec, std::string> read_folder_application_spec(
    const shell::Json& value);
std::expected<FolderFileSpec, std::string> read_folder_file_spec(const shell::Json& value);

}  // namespace kelm::backup
