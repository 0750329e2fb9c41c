/*
 * Defines the on-disk layout of documents. documents_dir finds and creates the folder under the
 * current data folder. stored_path and application_folder both build the decimal id segment, so a
 * stored path joined under that folder lands in the application's folder. check_stored_path vets
 * path text from the page before any join.
 */
#include "stored_path.hpp"

#include "platform/crypto/crypto.hpp"
#include "platform/shell/panic.hpp"
#include "src/data_dir/data_dir.hpp"

namespace kelm::documents {

DocumentResult<fs::Path> documents_dir(const shell::AppHandle& app) {
    auto* state = app.try_state<data_dir::DataDirState>();
    // The setup hook registers the state before the first command is
    // delivered, so its absence is a fault of the program.
    if (!state) shell::fatal("the data folder state is not registered");
    fs::Path folder = state->join("documents");
    if (auto made = fs::create_dir_all(folder); !made) return io_failure(made.error());
    return folder;
}

DocumentResult<void> check_stored_path(std::string_view stored_path) {
    if (stored_path.empty()) return std::unexpected(DocumentError::invalid_filename());
    // Each piece, the one after the last separator included, must be a plain name: "12/a.pdf"
    // passes, while "12//a.pdf", "12/" and "../a" fail on an empty or ".." piece.
    for (std::size_t start = 0;;) {
        std::size_t end = stored_path.find_first_of("/\\", start);
        std::string_view component = stored_path.substr(start, end - start);
        if (!is_plain_name(component)) return std::unexpected(DocumentError::invalid_filename());
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

std::string new_stored_name(std::string_view file_name) {
    std::string name = crypto::uuid_v4();
    name += '_';
    name += file_name;
    return name;
}

std::string stored_path(std::int64_t application_id, std::string_view stored_name) {
    std::string path = std::to_string(application_id);
    path += '/';
    path += stored_name;
    return path;
}

fs::Path application_folder(const fs::Path& folder, std::int64_t application_id) {
    return fs::join(folder, std::to_string(application_id));
}

}  // namespace kelm::documents
