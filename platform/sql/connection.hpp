// One SQLite connection and its prepared statements, with SQLite's own
// messages as failure texts.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/fs/fs.hpp"
#include "write_turns.hpp"

namespace kelm::sql {

template <class T>
using Result = std::expected<T, std::string>;

class Statement;

// How long a statement waits for a file lock that another connection holds.
// The pool's own connections are the usual other writers: a burst of writes
// takes turns through the locks, and on a loaded machine (or where locks are
// slow, as under wine) the last in line may wait several seconds; a write
// must not fail for that.
inline constexpr std::chrono::milliseconds lock_patience{30000};

class Connection {
  public:
    enum class Create { Yes, No };
    // Whose words tell a failure: SQLite's own message, or, where a system
    // call failed beneath SQLite (a folder opened as a database, a full
    // disk), the system's text of that failure.
    enum class Words { Sqlite, System };

    // Opens the file (created when `create` says so), waits up to
    // `lock_patience` for another connection's lock, and enforces foreign keys.
    static Result<std::unique_ptr<Connection>> open(const fs::Path& path,
                                                    Create create = Create::Yes,
                                                    Words words = Words::Sqlite);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    sqlite3* handle() const { return db_; }
    // The connection's last failure, in SQLite's message or in the system's
    // text where the system failed.
    std::string error(Words words = Words::Sqlite) const;
    // The primary result code of the connection's last failure.
    int error_code() const { return sqlite3_errcode(db_) & 0xff; }

    // The single statement of `sql`: a text with no statement, or with a
    // second one after it, is refused.
    Result<Statement> prepare_one(std::string_view sql);
    // Runs every statement of the text in order; stops at the first failure.
    Result<void> run_script(std::string_view sql);
    // The first column of the first row, as an integer (0 when there is none).
    Result<std::int64_t> query_int(std::string_view sql);

    bool in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

    // The identity of the database file the connection has open; nothing
    // when its name no longer leads to it, or cannot be read.
    std::optional<fs::FileId> file_id() const;

    // The connections of one pool write in turns (see WriteTurns).
    void share_write_turns(WriteTurns& turns) { write_turns_ = &turns; }
    // The turn the statement needs before it steps: one of the shared turns
    // when it writes outside a transaction, else none.
    Result<WriteTurns::Turn> turn_for(const Statement& statement);

  private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
    WriteTurns* write_turns_ = nullptr;
};

class Statement {
  public:
    Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
    Statement& operator=(Statement&& other) noexcept {
        std::swap(stmt_, other.stmt_);
        return *this;
    }
    Statement(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt_); }

    sqlite3_stmt* get() const { return stmt_; }
    // SQLITE_ROW, SQLITE_DONE or a failure code.
    int step() { return sqlite3_step(stmt_); }

  private:
    friend class Connection;
    explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
    sqlite3_stmt* stmt_;
};

}  // namespace kelm::sql
