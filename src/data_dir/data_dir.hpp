// The current data folder: its choice at start-up, its record in
// `config.json`, and the data-folder commands.
#pragma once

#include <expected>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/fs/fs.hpp"
#include "platform/shell/app_handle.hpp"

namespace kelm::data_dir {

// The host's only state shared between threads: one path behind a lock that
// is held only to copy, convert, join or replace it.
class DataDirState {
  public:
    explicit DataDirState(fs::Path path) : path_(std::move(path)) {}

    fs::Path get() const;
    std::string lossy_text() const;
    fs::Path join(std::string_view name) const;
    void replace(fs::Path path);

  private:
    mutable std::mutex lock_;
    fs::Path path_;
};

inline constexpr const char* app_data_dir_unavailable = "app_data_dir unavailable";

// The default data folder: the roaming application-data folder joined with
// the identifier; asked anew on every call.
std::expected<fs::Path, std::string> default_data_dir(const shell::AppHandle& app);

// The default data folder joined with "config.json"; stops the process when
// the default data folder cannot be named.
fs::Path config_path(const shell::AppHandle& app);

// The start-up choice: an absolute `custom_data_dir` from `config.json`,
// otherwise the default data folder.
fs::Path resolve_data_dir(const shell::AppHandle& app);

struct DbInfo {
    std::string connection_string;
    bool needs_js_migrations = false;
};

DbInfo get_db_info(const DataDirState& state, const shell::AppHandle& app);
std::string db_info_to_json(const DbInfo& info);

std::string get_data_dir(const DataDirState& state);
std::string get_default_data_dir(const shell::AppHandle& app);

std::expected<void, std::string> set_data_dir(const shell::AppHandle& app, DataDirState& state,
                                              const std::string& new_dir);
std::expected<void, std::string> move_app_data(const std::string& from_dir,
                                               const std::string& to_dir);

// Copies the tree into `target`; links are handed to the file copy, never
// descended into. The first failure ends the copy. Each file is on the disk
// before it takes its name, and each folder's entries once it is through:
// the database there points at the moved documents.
fs::IoResult<void> copy_dir_recursive(const fs::Path& source, const fs::Path& target);

}  // namespace kelm::data_dir
