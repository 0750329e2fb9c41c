/*
 * Serves the page's document commands. Attaching copies a picked file into a per-application
 * folder under a fresh stored name and returns the relative stored path, name and size. Deleting
 * removes one file or an application's whole folder, and resolving turns a stored path into a full
 * path. Any stored path from the page is checked for plain components before it is joined under
 * the documents folder, which is looked up anew on each call.
 */
#include "document_commands.hpp"

#include <filesystem>

#include "platform/text/text.hpp"
#include "stored_path.hpp"

namespace kelm::documents {

std::string attached_document_to_json(const AttachedDocument& document) {
    return text::fill(R"({"stored_path":{},"original_filename":{},"size_bytes":{}})",
                      text::json_string(document.stored_path),
                      text::json_string(document.original_filename), document.size_bytes);
}

std::optional<std::string_view> source_file_name(std::string_view src_path) {
    std::string_view last;
    // Runs while start equals the size too, so the part after the last separator is visited;
    // "C:\docs\.\cv.pdf/" gives "C:", "docs", ".", "cv.pdf" and "", leaving last as "cv.pdf".
    for (std::size_t start = 0; start <= src_path.size();) {
        std::size_t end = std::min(src_path.find_first_of("/\\", start), src_path.size());
        std::string_view component = src_path.substr(start, end - start);
        if (!component.empty() && component != ".") last = component;
        start = end + 1;
    }
    // A path ending in ".." leaves last as "..", and an empty path leaves it empty; the plain-name
    // test refuses both.
    if (!is_plain_name(last) || !text::is_valid_utf8(last)) return std::nullopt;
    return last;
}

DocumentResult<AttachedDocument> attach_document(const shell::AppHandle& app,
                                                 std::int64_t application_id,
                                                 std::string_view src_path) {
    auto file_name = source_file_name(src_path);
    if (!file_name) return std::unexpected(DocumentError::invalid_filename());
    auto documents = documents_dir(app);
    if (!documents) return std::unexpected(std::move(documents.error()));
    fs::Path folder = application_folder(*documents, application_id);
    if (auto made = fs::create_dir_all(folder); !made) return io_failure(made.error());
    std::string stored_name = new_stored_name(*file_name);
    fs::Path target = fs::join(folder, stored_name);
    // One kernel-side copy, so the document's bytes never pass through here,
    // into a temporary renamed onto the stored name once whole: a full disk
    // or a killed process leaves no truncated file under a stored name. The
    // reply leads to a row that names it, so it is on the disk before that.
    if (auto copied = fs::copy_file(fs::path_from_bytes(src_path), target, fs::Flush::Durable);
        !copied) {
        return io_failure(copied.error());
    }
    // The size is read from the stored copy, not the source, so it matches what was stored.
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(target, ec);
    if (ec) return io_failure(fs::IoError(ec));
    // The stored path is relative, "<id>/<uuid>_<name>", so it is resolved under whichever
    // documents folder is current.
    return AttachedDocument{stored_path(application_id, stored_name), std::string(*file_name),
                            size};
}

DocumentResult<void> delete_document_file(const shell::AppHandle& app,
                                          std::string_view stored_path) {
    if (auto checked = check_stored_path(stored_path); !checked) return checked;
    auto documents = documents_dir(app);
    if (!documents) return std::unexpected(std::move(documents.error()));
    fs::Path target = fs::join(*documents, stored_path);
    // A missing file counts as already deleted, so the check before removal turns that case into
    // success.
    if (!fs::metadata(target)) return {};
    if (auto removed = fs::remove_file(target); !removed) return io_failure(removed.error());
    return {};
}

DocumentResult<void> delete_application_documents(const shell::AppHandle& app,
                                                  std::int64_t application_id) {
    auto documents = documents_dir(app);
    if (!documents) return std::unexpected(std::move(documents.error()));
    fs::Path target = application_folder(*documents, application_id);
    // An application without a folder has nothing to remove.
    if (!fs::metadata(target)) return {};
    if (auto removed = fs::remove_dir_all(target); !removed) return io_failure(removed.error());
    return {};
}

DocumentResult<std::string> resolve_document_path(const shell::AppHandle& app,
                                                  std::string_view stored_path) {
    if (auto checked = check_stored_path(stored_path); !checked)
        return std::unexpected(checked.error());
    auto documents = documents_dir(app);
    if (!documents) return std::unexpected(std::move(documents.error()));
    return fs::lossy_text(fs::join(*documents, stored_path));
}

}  // namespace kelm::documents
