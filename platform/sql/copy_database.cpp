#include "copy_database.hpp"

#include <array>
#include <filesystem>
#include <thread>

#include "platform/fs/file.hpp"

namespace kelm::sql {

namespace {

constexpr auto lock_retry = std::chrono::milliseconds(5);

using Words = Connection::Words;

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
    if (!backup) return std::unexpected(target.error(Words::System));
    auto deadline = std::chrono::steady_clock::now() + lock_patience;
    int rc;
    while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        if (std::chrono::steady_clock::now() > deadline) break;
        std::this_thread::sleep_for(lock_retry);
    }
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        return std::unexpected(target.error_code() ? target.error(Words::System)
                                                   : sqlite3_errstr(rc));
    }
    return {};
}

// Fills the new, empty file `copy`: a snapshot of the database, or the bytes
// of what is no database. Either is on the disk when this returns.
Result<void> fill(std::unique_ptr<Connection> source, const fs::Path& from, const fs::Path& copy) {
    if (is_database(*source)) {
        auto target = Connection::open(copy, Connection::Create::No, Words::System);
        if (!target) return std::unexpected(target.error());
        // A copy cut short is thrown away whole, so it needs no journal, and
        // leaves none beside it for the sweep to miss.
        if (auto off = (*target)->run_script("PRAGMA journal_mode = OFF"); !off) {
            return std::unexpected((*target)->error(Words::System));
        }
        // The backup commits like any write: flushed to the disk.
        return backup(*source, **target);
    }
    source.reset();
    if (auto copied = fs::copy_file(from, copy, fs::Flush::Content); !copied) {
        return std::unexpected(copied.error().text());
    }
    return {};
}

// Brings a database standing at `to` to where it needs none of its
// companions: a hot journal rolled back, a write-ahead log checkpointed into
// the file and emptied. Its companions can then go before the copy takes
// its place, and until then it stays whole, whatever stops the move: neither
// is the old database ever left without the journal it needs, nor does the
// new one ever meet an old journal or log, which SQLite would apply to it.
Result<void> settle(const fs::Path& to) {
    // Only a file opens as a database (a FIFO would block the open); what
    // else stands there the rename replaces or refuses.
    auto own = fs::symlink_metadata(to);
    if (!own || !own->is_file) return {};
    auto target = Connection::open(to, Connection::Create::No, Words::System);
    if (!target) return std::unexpected(target.error());
    Connection& database = **target;
    // Reading the schema rolls a hot journal back; what is no sound database
    // has nothing to keep whole.
    if (!database.query_int("SELECT count(*) FROM sqlite_master")) {
        int code = database.error_code();
        if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) return {};
        return std::unexpected(database.error(Words::System));
    }
    // Without a log this does nothing; with one, its first column tells
    // whether a reader kept the checkpoint from going through.
    auto busy = database.query_int("PRAGMA wal_checkpoint(TRUNCATE)");
    if (!busy) return std::unexpected(database.error(Words::System));
    if (*busy != 0) return std::unexpected(sqlite3_errstr(SQLITE_BUSY));
    return {};
}

// Renames the finished copy over the settled target, whose companions go
// first, and flushes the folder's entry.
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
    if (auto settled = settle(to); !settled) return std::unexpected(settled.error());
    auto renamed = rename_over(copy, to);
    if (renamed) return false;
    if (!fs::is_held_open(to)) return std::unexpected(renamed.error().text());
    auto snapshot = Connection::open(copy, Connection::Create::No, Words::System);
    if (!snapshot) return std::unexpected(snapshot.error());
    // Bytes that are no database cannot go in so.
    if (!is_database(**snapshot)) return std::unexpected(renamed.error().text());
    auto target = Connection::open(to, Connection::Create::No, Words::System);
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
    // What is no regular file fails at once, as the file layer words it for
    // every copy: SQLite tells a folder only as a file it cannot open, and on
    // Windows keeps no reliable code of why.
    if (auto file = fs::File::open_read(from); !file) return std::unexpected(file.error().text());
    auto source = Connection::open(from, Connection::Create::No, Words::System);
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
    if (left_over) (void)fs::remove_file(copy);
    return made;
}

}  // namespace kelm::sql
