// Storing, removing and locating the files behind the page's document rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "document_error.hpp"
#include "platform/shell/app_handle.hpp"

namespace kelm::documents {

struct AttachedDocument {
    std::string stored_path;
    std::string original_filename;
    std::uint64_t size_bytes = 0;
};

// {"stored_path":...,"original_filename":...,"size_bytes":N}
std::string attached_document_to_json(const AttachedDocument& document);

// The name the path ends in, split at "/" and "\" with empty and "."
// components passed over; nothing when that last component is no plain
// name or no valid UTF-8.
std::optional<std::string_view> source_file_name(std::string_view src_path);

// Copies the file into the application's folder under a new stored name.
DocumentResult<AttachedDocument> attach_document(const shell::AppHandle& app,
                                                 std::int64_t application_id,
                                                 std::string_view src_path);

// A file that is not there is no failure.
DocumentResult<void> delete_document_file(const shell::AppHandle& app,
                                          std::string_view stored_path);
DocumentResult<void> delete_application_documents(const shell::AppHandle& app,
                                                  std::int64_t application_id);

// The stored file's full path as lossy text; whether the file exists is not asked.
DocumentResult<std::string> resolve_document_path(const shell::AppHandle& app,
                                                  std::string_view stored_path);

}  // namespace kelm::documents
