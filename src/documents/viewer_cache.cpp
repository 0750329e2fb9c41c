#include "viewer_cache.hpp"

#include "platform/paths/path_rules.hpp"
#include "platform/text/text.hpp"
#include "stored_path.hpp"

namespace kelm::documents {

DocumentResult<fs::Path> viewer_cache_dir(const shell::AppHandle& app) {
    auto data = app.path().app_data_dir();
    if (!data) return std::unexpected(DocumentError::path(data.error()));
    fs::Path cache = fs::join(*data, "viewer-cache");
    if (auto made = fs::create_dir_all(cache); !made) return io_failure(made.error());
    return cache;
}

DocumentResult<void> check_desired_name(std::string_view desired_name) {
    bool refused = text::is_blank(desired_name) || desired_name == "." ||
                   desired_name.find_first_of("/\\:") != std::string_view::npos ||
                   desired_name.find("..") != std::string_view::npos ||
                   !paths::native::keeps_name(desired_name);
    if (refused) return std::unexpected(DocumentError::invalid_filename());
    return {};
}

DocumentResult<std::string> prepare_document_for_viewing(const shell::AppHandle& app,
                                                         std::int64_t application_id,
                                                         std::string_view stored_path,
                                                         std::string_view desired_name) {
    if (auto checked = check_desired_name(desired_name); !checked)
        return std::unexpected(checked.error());
    if (auto checked = check_stored_path(stored_path); !checked)
        return std::unexpected(checked.error());
    auto documents = documents_dir(app);
    if (!documents) return std::unexpected(std::move(documents.error()));
    fs::Path source = fs::join(*documents, stored_path);
    if (!fs::metadata(source)) {
        return std::unexpected(DocumentError::path("source not found: " + fs::lossy_text(source)));
    }
    auto cache = viewer_cache_dir(app);
    if (!cache) return std::unexpected(std::move(cache.error()));
    fs::Path folder = application_folder(*cache, application_id);
    // The cache's folders are the host's own: a link standing for one was
    // put there by someone else, and the copy is never written through it.
    if (auto own = fs::symlink_metadata(folder); own && own->is_symlink) {
        if (auto gone = fs::remove_file(folder); !gone) return io_failure(gone.error());
    }
    if (auto made = fs::create_dir_all(folder); !made) return io_failure(made.error());
    fs::Path target = fs::join(folder, desired_name);
    // Written beside an earlier copy and renamed over it, so that the earlier
    // one serves until the new one is whole; of preparations that race, the
    // last rename stays. A cache: what a power cut takes is copied again.
    if (auto copied = fs::copy_file(source, target, fs::Flush::Cache); !copied) {
        return io_failure(copied.error());
    }
    return fs::lossy_text(target);
}

}  // namespace kelm::documents
