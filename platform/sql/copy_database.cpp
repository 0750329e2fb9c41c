#include "copy_database.hpp"

#include <chrono>
#include <filesystem>
#include <thread>

namespace kelm::sql {

namespace {

// How long a copy waits for writers that keep the source locked.
constexpr auto lock_patience = std::chrono::seconds(30);
constexpr auto lock_retry = std::chrono::milliseconds(5);

// Opening is lazy: reading the schema shows whether the file is a database.
bool is_database(Connection& connection) {
    return connection.query_int("SELECT count(*) FROM sqlite_master") ||
           connection.error_code() != SQLITE_NOTADB;
}

Result<std::unique_ptr<Connection>> open_target(const fs::Path& to) {
    auto target = Connection::open(to);
    if (!target || is_database(**target)) return target;
    // What is there is no database to overwrite page by page: start afresh.
    target->reset();
    if (auto removed = fs::remove_file(to); !removed)
        return std::unexpected(removed.error().text());
    return Connection::open(to);
}

Result<void> backup(Connection& source, Connection& target) {
    sqlite3_backup* backup = sqlite3_backup_init(target.handle(), "main", source.handle(), "main");
    if (!backup) return std::unexpected(target.error());
    auto deadline = std::chrono::steady_clock::now() + lock_patience;
    int rc;
    while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(lock_retry);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        return std::unexpected(target.error_code() ? target.error() : sqlite3_errstr(rc));
    return {};
}

}  // namespace

Result<void> copy_database(const fs::Path& from, const fs::Path& to) {
    std::error_code ec;
    if (std::filesystem::equivalent(from, to, ec)) return {};
    auto source = Connection::open(from, Connection::Create::No);
    if (!source) return std::unexpected(source.error());
    if (!is_database(**source)) {
        source->reset();
        if (auto copied = fs::copy_file(from, to); !copied)
            return std::unexpected(copied.error().text());
        return {};
    }
    auto target = open_target(to);
    if (!target) return std::unexpected(target.error());
    return backup(**source, **target);
}

}  // namespace kelm::sql
