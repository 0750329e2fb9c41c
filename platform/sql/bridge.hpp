// The SQL bridge's work, apart from the shell: a pool per loaded connection
// string, the statements the page sends, and the registered migration lists.
#pragma once

#include <condition_variable>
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
    struct Database;

  public:
    using MigrationLists = std::map<std::string, std::vector<Migration>>;
    explicit Bridge(MigrationLists migrations) : migrations_(std::move(migrations)) {}

    // A load announced but not yet done: statements on its connection string
    // wait for it from the moment it is announced, so that calls keep the
    // order in which the page sent them.
    class PendingLoad {
      public:
        PendingLoad(PendingLoad&& other) noexcept = default;
        PendingLoad& operator=(PendingLoad&&) = delete;
        ~PendingLoad();

      private:
        friend class Bridge;
        PendingLoad(std::string db, std::shared_ptr<Database> database)
            : db_(std::move(db)), database_(std::move(database)) {}
        std::string db_;
        std::shared_ptr<Database> database_;
    };

    PendingLoad announce_load(const std::string& db);
    // Opens the pool of "sqlite:<path>" (a relative path lies in the default
    // folder, which is created; the database file is created when missing),
    // and on the first successful load of a string with a registered list
    // applies that list first. Answers the connection string.
    Result<std::string> load(PendingLoad pending, const DefaultFolder& default_folder);
    Result<std::string> load(const std::string& db, const DefaultFolder& default_folder) {
        return load(announce_load(db), default_folder);
    }
    // Answers {"rowsAffected":n,"lastInsertId":m}.
    Result<std::string> execute(const std::string& db, std::string_view query,
                                const shell::Json& values);
    // Answers the rows as a JSON array of objects.
    Result<std::string> select(const std::string& db, std::string_view query,
                               const shell::Json& values);
    void close(const std::string& db);
    void close_all();

  private:
    struct Database {
        std::mutex loading;  // held for the whole of one load's work
        std::mutex state;
        std::condition_variable settled;
        int pending_loads = 0;
        std::shared_ptr<Pool> pool;
    };

    Result<void> open(const std::string& db, Database& database,
                      const DefaultFolder& default_folder);
    Result<Lease> lease(const std::string& db);
    using StatementBody = std::function<Result<std::string>(Connection&, Statement&)>;
    // Runs `body` on the query prepared with its values bound, on a lent
    // connection of the database.
    Result<std::string> with_statement(const std::string& db, std::string_view query,
                                       const shell::Json& values, const StatementBody& body);
    std::optional<std::vector<Migration>> take_migrations(const std::string& db);
    void give_back_migrations(const std::string& db, std::vector<Migration> list);
    static void close_database(Database& database);

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Database>> databases_;
    MigrationLists migrations_;
};

// The database file a connection string names.
Result<fs::Path> resolve_connection_string(const std::string& db,
                                           const DefaultFolder& default_folder);

}  // namespace kelm::sql
