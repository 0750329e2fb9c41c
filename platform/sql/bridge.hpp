// The SQL bridge's work, apart from the shell: a pool per loaded connection
// string, the statements the page sends, and the registered migration lists.
//
// Every call returns at once and replies later, from a connection's thread;
// none waits on the caller's thread. The calls on one connection string keep
// the order in which they were made where it matters: a statement made after
// a load waits, queued, until that load has settled.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/json.hpp"
#include "pool.hpp"
#include "sql.hpp"

namespace kelm::sql {

// The folder that a relative database path lies in.
using DefaultFolder = std::function<std::expected<fs::Path, std::string>()>;

class Bridge {
  public:
    using MigrationLists = std::map<std::string, std::vector<Migration>>;
    using Reply = Pool::Reply;

    explicit Bridge(MigrationLists migrations) : migrations_(std::move(migrations)) {}
    // Closes every database and waits until their connections are closed.
    ~Bridge();
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;

    // Opens the pool of "sqlite:<path>" (a relative path lies in the default
    // folder, which is created; the database file is created when missing),
    // and on the first successful load of a string with a registered list
    // applies that list first. Replies the connection string. A pool that is
    // open already serves on while the path still leads to the file it
    // opened; else it is closed and the database opened afresh (with no
    // list applied again), and the calls it had not begun go to the new one.
    void load(const std::string& db, DefaultFolder default_folder, Reply reply);
    // Replies {"rowsAffected":n,"lastInsertId":m}.
    void execute(const std::string& db, std::string query, shell::Json values, Reply reply);
    // Replies the rows as a JSON array of objects.
    void select(const std::string& db, std::string query, shell::Json values, Reply reply);
    // Forgets the database: calls still waiting for it fail with "the
    // database was closed", its running statements are interrupted, and
    // `closed` runs once every connection of it is closed. A later load opens
    // it afresh.
    void close(const std::string& db, std::function<void()> closed);
    // The same for every database; `closed` runs once all are closed.
    void close_all(std::function<void()> closed);
    // The same, waiting until all are closed and the threads of their
    // connections have ended. Not from a connection's thread.
    void close_all();

  private:
    struct Database;
    struct Deferred;

    void run(const std::string& db, Pool::Work work, Reply reply);
    // Under the database's lock; answers what to run once it is let go: the
    // load's start, or its reply when the database is open already.
    std::function<void()> start_load(Database& database, const std::shared_ptr<Database>& shared,
                                     DefaultFolder default_folder, Reply reply);
    void settle_load(const std::shared_ptr<Database>& database, const std::shared_ptr<Pool>& pool,
                     bool loaded, std::optional<fs::FileId> file);
    // Whether the database's path still leads to the file its pool opened.
    static bool holds_current_file(const Database& database, const DefaultFolder& default_folder);
    Result<std::string> open_database(Connection& connection, const std::string& db);
    std::shared_ptr<Database> find(const std::string& db);
    void close_database(Database& database, std::function<void()> closed);
    // Closes the pool; the bridge outlives its closing.
    void retire(const std::shared_ptr<Pool>& pool, std::function<void()> closed);
    // `closed`, counted as a pool closing until it has run.
    std::function<void()> count_retiring(std::function<void()> closed);
    std::optional<std::vector<Migration>> take_migrations(const std::string& db);
    void give_back_migrations(const std::string& db, std::vector<Migration> list);

    // First, so that it goes last: the bridge ends after the threads of its
    // connections.
    thread::Group connection_threads_;

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Database>> databases_;
    MigrationLists migrations_;

    std::mutex retiring_mutex_;
    std::condition_variable retired_;
    std::size_t retiring_ = 0;
};

// The database file a connection string names.
Result<fs::Path> resolve_connection_string(const std::string& db,
                                           const DefaultFolder& default_folder);

}  // namespace kelm::sql
