#include "connection.hpp"

#include <climits>

namespace kelm::sql {

namespace {

// SQLite keeps counts of its memory under one lock of the whole process,
// which every allocation of every connection takes unless told not to:
// statements running at once queue there (and under wine on few processors,
// spin there). Nothing here reads the counts. The setting must come before
// the library starts, which the first open does.
void configure_library() {
    [[maybe_unused]] static const int configured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
}

Result<void> check_length(std::string_view sql) {
    if (sql.find('\0') != std::string_view::npos) {
        return std::unexpected("the query holds a NUL character");
    }
    if (sql.size() >= INT_MAX) return std::unexpected("the query is too long");
    return {};
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::open(const fs::Path& path, Create create,
                                                     Words words) {
    if (path.native().find('\0') != std::string::npos) {
        return std::unexpected("the database path holds a NUL character");
    }
    configure_library();
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
    if (create == Create::Yes) flags |= SQLITE_OPEN_CREATE;
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(fs::path_bytes(path).c_str(), &db, flags, nullptr);
    // The connection owns `db` from here on, also when opening failed.
    std::unique_ptr<Connection> connection(new Connection(db));
    if (rc != SQLITE_OK) {
        return std::unexpected(db ? connection->error(words) : std::string(sqlite3_errstr(rc)));
    }
    sqlite3_extended_result_codes(db, 1);
    sqlite3_busy_timeout(db, static_cast<int>(lock_patience.count()));
    if (auto on = connection->run_script("PRAGMA foreign_keys = ON"); !on) {
        return std::unexpected(on.error());
    }
    return connection;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

std::string Connection::error(Words words) const {
    if (words == Words::System) {
        int code = error_code();
        // The system's code of an open or an I/O call that failed; SQLite keeps
        // none for a full disk, which is all that its "full" means here: no
        // connection sets a page limit of its own.
        if (code == SQLITE_FULL) return fs::IoError::disk_full().text();
        int system = sqlite3_system_errno(db_);
        if (system != 0 && (code == SQLITE_CANTOPEN || code == SQLITE_IOERR)) {
            return fs::IoError::from_system_code(system).text();
        }
    }
    return sqlite3_errmsg(db_);
}

Result<Statement> Connection::prepare_one(std::string_view sql) {
    if (auto ok = check_length(sql); !ok) return std::unexpected(ok.error());
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail) !=
        SQLITE_OK) {
        return std::unexpected(error());
    }
    Statement statement(raw);
    if (!raw) return std::unexpected("the query holds no statement");
    std::string_view rest = sql.substr(static_cast<std::size_t>(tail - sql.data()));
    if (rest.find_first_not_of(" \t\r\n\f\v") != std::string_view::npos) {
        // Whatever follows must be comments alone: a statement there would
        // be silently dropped.
        sqlite3_stmt* next = nullptr;
        int rc =
            sqlite3_prepare_v2(db_, rest.data(), static_cast<int>(rest.size()), &next, nullptr);
        sqlite3_finalize(next);
        if (rc != SQLITE_OK || next) {
            return std::unexpected("the query holds more than one statement; send each on its own");
        }
    }
    return statement;
}

std::optional<fs::FileId> Connection::file_id() const {
    const char* name = sqlite3_db_filename(db_, "main");
    if (!name || !*name) return std::nullopt;
    auto id = fs::file_id(fs::path_from_bytes(name));
    // The name may have been given to another file between the open and that
    // look; SQLite compares it with the file it holds where its VFS can
    // (POSIX). Windows lets no name of an open database change.
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved) {
        return std::nullopt;
    }
    return id;
}

Result<WriteTurns::Turn> Connection::turn_for(const Statement& statement) {
    if (!write_turns_ || sqlite3_stmt_readonly(statement.get()) || in_transaction()) {
        return WriteTurns::Turn();
    }
    return write_turns_->take();
}

Result<void> Connection::run_script(std::string_view sql) {
    if (auto ok = check_length(sql); !ok) return ok;
    while (!sql.empty()) {
        sqlite3_stmt* raw = nullptr;
        const char* tail = nullptr;
        if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail) !=
            SQLITE_OK) {
            return std::unexpected(error());
        }
        if (!raw) break;
        Statement statement(raw);
        int rc;
        while ((rc = statement.step()) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) return std::unexpected(error());
        sql.remove_prefix(static_cast<std::size_t>(tail - sql.data()));
    }
    return {};
}

Result<std::int64_t> Connection::query_int(std::string_view sql) {
    auto statement = prepare_one(sql);
    if (!statement) return std::unexpected(statement.error());
    int rc = statement->step();
    if (rc == SQLITE_ROW) return sqlite3_column_int64(statement->get(), 0);
    if (rc == SQLITE_DONE) return 0;
    return std::unexpected(error());
}

}  // namespace kelm::sql
