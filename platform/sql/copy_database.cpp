#include "copy_database.hpp"

#include <array>
#include <filesystem>
#include <thread>

#include "platform/fs/file.hpp"

namespace kelm::sql {

namespace {

constexpr auto lock_retry = std::chrono::milliseconds(5);

// The files beside a database that SQLite pairs with it by name.
constexpr std::array<std::string_view, 3> companions = {"-wal", "-shm", "-journal"};

fs::Path with_suffix(const fs::Path& path, std::string_view suffix) {
    return fs::path_from_bytes(fs::path_bytes(path) + std::string(suffix));
}

// Opening is lazy: reading the schema shows whether the file is a database.
bool is_database(Connection& connection) {
    return connection.query_int("SELECT count(*) FROM sqlite_master") ||
           connection.error_code() != SQLITE_NOTADB;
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

// Fills the new, empty file `copy`: a snapshot of the database, or the bytes
// of what is no database. Either is on the disk when this returns.
Result<void> fill(std::unique_ptr<Connection> source, const fs::Path& from, const fs::Path& copy) {
    if (is_database(*source)) {
        auto target = Connection::open(copy, Connection::Create::No);
        if (!target) return std::unexpected(target.error());
        // The backup commits like any write: flushed to the disk.
        return backup(*source, **target);
    }
    source.reset();
    if (auto copied = fs::copy_file(from, copy); !copied) {
        return std::unexpected(copied.error().text());
    }
    auto file = fs::File::open_write(copy);
    if (!file) return std::unexpected(file.error().text());
    if (auto synced = file->sync(); !synced) return std::unexpected(synced.error().text());
    return {};
}

// Renames the finished copy over the target. The target's own companions
// go first: a write-ahead log or a hot journal left beside the name would be
// applied to the new database as if it were its own.
fs::IoResult<void> rename_over(const fs::Path& copy, const fs::Path& to) {
    for (std::string_view suffix : companions) {
        fs::Path companion = with_suffix(to, suffix);
        if (!fs::symlink_metadata(companion)) continue;
        if (auto removed = fs::remove_file(companion); !removed) return removed;
    }
    if (auto renamed = fs::rename(copy, to); !renamed) return renamed;
    return fs::sync_dir(to.parent_path());
}

// Puts the finished copy in the target's place. Where the system keeps an
// open file from being replaced (Windows, while the bridge holds the target's
// database), the copy goes into the target through SQLite instead, whose
// journal makes that whole or nothing as well, and which the connections
// open on it follow. Answers whether the copy is still to be removed.
Result<bool> put_in_place(const fs::Path& copy, const fs::Path& to) {
    auto renamed = rename_over(copy, to);
    if (renamed) return false;
    if (!fs::is_held_open(to)) return std::unexpected(renamed.error().text());
    auto snapshot = Connection::open(copy, Connection::Create::No);
    if (!snapshot) return std::unexpected(snapshot.error());
    // Bytes that are no database cannot go in so.
    if (!is_database(**snapshot)) return std::unexpected(renamed.error().text());
    auto target = Connection::open(to, Connection::Create::No);
    if (!target) return std::unexpected(target.error());
    if (auto copied = backup(**snapshot, **target); !copied) {
        return std::unexpected(copied.error());
    }
    return true;
}

}  // namespace

Result<void> copy_database(const fs::Path& from, const fs::Path& to) {
    std::error_code ec;
    if (std::filesystem::equivalent(from, to, ec)) return {};
    auto source = Connection::open(from, Connection::Create::No);
    if (!source) return std::unexpected(source.error());
    auto temp = fs::create_temp_beside(to);
    if (!temp) return std::unexpected(temp.error().text());
    const fs::Path copy = std::move(temp->path);
    Result<void> made;
    // SQLite opens the file by its name; Windows lets nobody else at an open one.
    if (auto closed = temp->file.close(); !closed) made = std::unexpected(closed.error().text());
    if (made) made = fill(std::move(*source), from, copy);
    bool left_over = true;
    if (made) {
        auto placed = put_in_place(copy, to);
        if (placed) {
            left_over = *placed;
        } else {
            made = std::unexpected(placed.error());
        }
    }
    if (left_over) {
        // The journal of a backup cut short goes with its database.
        (void)fs::remove_file(with_suffix(copy, "-journal"));
        (void)fs::remove_file(copy);
    }
    return made;
}

}  // namespace kelm::sql
