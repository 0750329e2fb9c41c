#include "data_dir.hpp"

#include <algorithm>
#include <filesystem>

#include "config_file.hpp"
#include "platform/fs/file.hpp"
#include "platform/paths/path_rules.hpp"
#include "platform/shell/panic.hpp"
#include "platform/sql/copy_database.hpp"
#include "platform/text/text.hpp"

namespace kelm::data_dir {

fs::Path DataDirState::get() const {
    std::lock_guard lock(lock_);
    return path_;
}

std::string DataDirState::lossy_text() const {
    std::lock_guard lock(lock_);
    return fs::lossy_text(path_);
}

fs::Path DataDirState::join(std::string_view name) const {
    std::lock_guard lock(lock_);
    return fs::join(path_, name);
}

void DataDirState::replace(fs::Path path) {
    std::lock_guard lock(lock_);
    path_ = std::move(path);
}

std::expected<fs::Path, std::string> default_data_dir(const shell::AppHandle& app) {
    return app.path().app_data_dir();
}

namespace {

fs::Path default_data_dir_or_stop(const shell::AppHandle& app) {
    auto dir = default_data_dir(app);
    if (!dir) shell::fatal(app_data_dir_unavailable);
    return *dir;
}

// A record names one folder: far below this. A larger file, like one that
// cannot be read, yields the default data folder instead of filling memory.
constexpr std::size_t config_size_limit = 1 << 20;

bool same_folder(const fs::Path& a, const fs::Path& b) {
    return paths::native::equal(fs::path_bytes(a), fs::path_bytes(b));
}

}  // namespace

fs::Path config_path(const shell::AppHandle& app) {
    return fs::join(default_data_dir_or_stop(app), "config.json");
}

fs::Path resolve_data_dir(const shell::AppHandle& app) {
    fs::Path file = config_path(app);
    auto fallback = [&] { return default_data_dir_or_stop(app); };
    auto bytes = fs::read_file(file, config_size_limit);
    if (!bytes || !text::is_valid_utf8(*bytes)) return fallback();
    auto config = parse_config(*bytes);
    if (!config || !config->custom_data_dir) return fallback();
    if (!paths::native::is_absolute(*config->custom_data_dir)) return fallback();
    return fs::path_from_bytes(*config->custom_data_dir);
}

DbInfo get_db_info(const DataDirState& state, const shell::AppHandle& app) {
    fs::Path current = state.get();
    fs::Path fallback = default_data_dir_or_stop(app);
    if (same_folder(current, fallback)) return {"sqlite:jobs.db", false};
    return {"sqlite:" + fs::lossy_text(fs::join(current, "jobs.db")), true};
}

std::string db_info_to_json(const DbInfo& info) {
    return "{\"connection_string\":" + text::json_string(info.connection_string) +
           ",\"needs_js_migrations\":" + (info.needs_js_migrations ? "true" : "false") + "}";
}

std::string get_data_dir(const DataDirState& state) { return state.lossy_text(); }

std::string get_default_data_dir(const shell::AppHandle& app) {
    return fs::lossy_text(default_data_dir_or_stop(app));
}

std::expected<void, std::string> set_data_dir(const shell::AppHandle& app, DataDirState& state,
                                              const std::string& new_dir) {
    if (!paths::native::is_absolute(new_dir)) return std::unexpected("path must be absolute");
    fs::Path chosen = fs::path_from_bytes(new_dir);
    if (auto made = fs::create_dir_all(chosen); !made) {
        return std::unexpected("cannot create directory: " + made.error().text());
    }
    auto fallback = default_data_dir(app);
    if (!fallback) return std::unexpected(fallback.error());
    Config config;
    if (!same_folder(chosen, *fallback)) config.custom_data_dir = new_dir;
    std::string bytes = config_to_bytes(config);
    fs::Path file = fs::join(*fallback, "config.json");
    if (auto made = fs::create_dir_all(*fallback); !made)
        return std::unexpected(made.error().text());
    if (auto written = fs::write_file_atomically(file, bytes, fs::Flush::Durable); !written) {
        return std::unexpected("cannot write config: " + written.error().text());
    }
    state.replace(std::move(chosen));
    return {};
}

namespace {

// A tree copy whose target lies strictly inside its source would list the
// folders it has just created itself and never end. Links are resolved, so
// an alias of a folder inside the source counts too. The source itself as
// target is fine: every file is then its own copy and nothing new appears.
bool lies_strictly_inside(const fs::Path& inner, const fs::Path& outer) {
    std::error_code ec;
    fs::Path a = std::filesystem::weakly_canonical(inner, ec);
    if (ec) return false;
    fs::Path b = std::filesystem::weakly_canonical(outer, ec);
    if (ec) return false;
    auto [end, rest] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end() && rest != a.end();
}

}  // namespace

std::expected<void, std::string> move_app_data(const std::string& from_dir,
                                               const std::string& to_dir) {
    fs::Path from = fs::path_from_bytes(from_dir);
    fs::Path to = fs::path_from_bytes(to_dir);
    fs::Path from_documents = fs::join(from, "documents");
    fs::Path to_documents = fs::join(to, "documents");
    bool has_documents = fs::metadata(from_documents).has_value();
    if (has_documents && lies_strictly_inside(to_documents, from_documents)) {
        return std::unexpected(text::fill("copy documents: the target {} lies inside the source {}",
                                          fs::lossy_text(to_documents),
                                          fs::lossy_text(from_documents)));
    }
    if (auto made = fs::create_dir_all(to); !made) {
        return std::unexpected("create target dir: " + made.error().text());
    }
    fs::Path database = fs::join(from, "jobs.db");
    if (fs::metadata(database)) {
        // The bridge may be writing the database meanwhile: a plain file copy
        // could catch half a transaction.
        if (auto copied = sql::copy_database(database, fs::join(to, "jobs.db")); !copied) {
            return std::unexpected("copy database: " + copied.error());
        }
    }
    if (has_documents) {
        if (auto copied = copy_dir_recursive(from_documents, to_documents); !copied) {
            return std::unexpected("copy documents: " + copied.error().text());
        }
    }
    return {};
}

fs::IoResult<void> copy_dir_recursive(const fs::Path& source, const fs::Path& target) {
    if (auto made = fs::create_dir_all(target); !made) return made;
    std::error_code ec;
    std::filesystem::directory_iterator it(source, ec);
    for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
        const std::filesystem::directory_entry& entry = *it;
        // The entry's own kind: a link to a folder is a link, not a folder.
        // std::filesystem on Windows follows junctions and links here, the
        // platform's own look does not. An entry that cannot be read goes to
        // the file copy, which fails with the system's reason.
        auto own = fs::symlink_metadata(entry.path());
        fs::Path into = fs::join(target, fs::path_bytes(entry.path().filename()));
        if (own && own->is_dir) {
            if (auto copied = copy_dir_recursive(entry.path(), into); !copied) return copied;
        } else if (auto copied = fs::copy_file(entry.path(), into, fs::Flush::Content); !copied) {
            return std::unexpected(copied.error());
        }
    }
    if (ec) return std::unexpected(fs::IoError(ec));
    return fs::sync_dir(target);
}

}  // namespace kelm::data_dir
