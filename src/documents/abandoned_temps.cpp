/*
 * Sweeps leftover temporaries at start-up: first the current data folder and its documents tree,
 * then the default data folder and its viewer cache when that folder can be named. Each sweep goes
 * one level into subfolders, judging each entry by its own kind.
 */
#include "abandoned_temps.hpp"

#include "platform/fs/file.hpp"
#include "src/data_dir/data_dir.hpp"

namespace kelm::documents {

namespace {

// The folder and each folder in it; links are not followed out of the tree.
void sweep_with_subfolders(const fs::Path& folder) {
    fs::remove_abandoned_temps(folder);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (auto own = fs::symlink_metadata(it->path()); own && own->is_dir) {
            fs::remove_abandoned_temps(it->path());
        }
    }
}

}  // namespace

void remove_abandoned_temps(const shell::AppHandle& app) {
    auto* state = app.try_state<data_dir::DataDirState>();
    if (!state) return;
    fs::Path data = state->get();
    fs::remove_abandoned_temps(data);
    sweep_with_subfolders(fs::join(data, "documents"));
    auto default_folder = app.path().app_data_dir();
    if (!default_folder) return;
    // When the data folder is the default one, it was already swept above and is not swept twice.
    if (*default_folder != data) fs::remove_abandoned_temps(*default_folder);
    sweep_with_subfolders(fs::join(*default_folder, "viewer-cache"));
}

}  // namespace kelm::documents
