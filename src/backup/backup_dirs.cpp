/*
 * Locates the folders backup work uses. The documents and import staging folders are created on
 * each call if missing, while the app data folder is only located.
 */
#include "backup_dirs.hpp"

#include "platform/shell/panic.hpp"
#include "src/data_dir/data_dir.hpp"

namespace kelm::backup {

BackupResult<fs::Path> backup_documents_dir(const shell::AppHandle& app) {
    auto* state = app.try_state<data_dir::DataDirState>();
    // Start-up registers the state before the first command is served.
    if (!state) shell::fatal("the data folder state is not registered");
    fs::Path dir = state->join("documents");
    if (auto made = fs::create_dir_all(dir); !made) return std::unexpected(made.error());
    return dir;
}

BackupResult<fs::Path> backup_app_data_dir(const shell::AppHandle& app) {
    auto dir = app.path().app_data_dir();
    // A failed path lookup is wrapped as a path error; nothing is created here.
    if (!dir) return std::unexpected(BackupError::path(dir.error()));
    return *dir;
}

BackupResult<fs::Path> import_staging_dir(const shell::AppHandle& app) {
    auto base = backup_app_data_dir(app);
    if (!base) return base;
    // create_dir_all also makes the app data folder above it if that is missing.
    fs::Path dir = fs::join(*base, staging_folder_name);
    if (auto made = fs::create_dir_all(dir); !made) return std::unexpected(made.error());
    return dir;
}

}  // namespace kelm::backup
