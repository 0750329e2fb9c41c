#include "bridge.hpp"

#include "migrate.hpp"
#include "platform/paths/path_rules.hpp"
#include "platform/text/text.hpp"
#include "values.hpp"

namespace kelm::sql {

namespace {

constexpr std::string_view scheme = "sqlite:";

}  // namespace

Result<fs::Path> resolve_connection_string(const std::string& db,
                                           const DefaultFolder& default_folder) {
    if (!db.starts_with(scheme)) {
        return std::unexpected(
            text::fill("unsupported connection string {}: it must begin with \"sqlite:\"", db));
    }
    std::string_view file = std::string_view(db).substr(scheme.size());
    if (file.empty())
        return std::unexpected(text::fill("connection string {} names no database file", db));
    if (paths::native::is_absolute(file)) return fs::path_from_bytes(file);
    auto folder = default_folder();
    if (!folder) return std::unexpected(folder.error());
    if (auto made = fs::create_dir_all(*folder); !made) {
        return std::unexpected(
            text::fill("cannot create {}: {}", fs::lossy_text(*folder), made.error().text()));
    }
    return fs::join(*folder, file);
}

Bridge::PendingLoad::~PendingLoad() {
    if (!database_) return;
    {
        std::lock_guard lock(database_->state);
        --database_->pending_loads;
    }
    database_->settled.notify_all();
}

Bridge::PendingLoad Bridge::announce_load(const std::string& db) {
    std::shared_ptr<Database> database;
    {
        std::lock_guard lock(mutex_);
        auto& slot = databases_[db];
        if (!slot) slot = std::make_shared<Database>();
        database = slot;
    }
    std::lock_guard lock(database->state);
    ++database->pending_loads;
    return PendingLoad(db, std::move(database));
}

Result<std::string> Bridge::load(PendingLoad pending, const DefaultFolder& default_folder) {
    Database& database = *pending.database_;
    std::lock_guard loading(database.loading);
    {
        std::lock_guard lock(database.state);
        if (database.pool) return pending.db_;
    }
    if (auto opened = open(pending.db_, database, default_folder); !opened) {
        return std::unexpected(opened.error());
    }
    return pending.db_;
}

Result<void> Bridge::open(const std::string& db, Database& database,
                          const DefaultFolder& default_folder) {
    auto path = resolve_connection_string(db, default_folder);
    if (!path) return std::unexpected(path.error());
    auto pool = Pool::create(std::move(*path));
    {
        auto connection = pool->acquire();
        if (!connection) return std::unexpected(connection.error());
        // Opening is lazy: reading the schema shows a file that is no database.
        if (auto read = (*connection)->query_int("SELECT count(*) FROM sqlite_master"); !read) {
            return std::unexpected(read.error());
        }
        if (auto list = take_migrations(db)) {
            if (auto migrated = apply_migrations(**connection, *list); !migrated) {
                give_back_migrations(db, std::move(*list));
                return migrated;
            }
        }
    }
    std::lock_guard lock(database.state);
    database.pool = std::move(pool);
    return {};
}

Result<Lease> Bridge::lease(const std::string& db) {
    std::shared_ptr<Database> database;
    {
        std::lock_guard lock(mutex_);
        if (auto it = databases_.find(db); it != databases_.end()) database = it->second;
    }
    std::shared_ptr<Pool> pool;
    if (database) {
        std::unique_lock lock(database->state);
        database->settled.wait(lock, [&] { return database->pending_loads == 0; });
        pool = database->pool;
    }
    if (!pool) return std::unexpected(text::fill("database {} is not loaded", db));
    return pool->acquire();
}

Result<std::string> Bridge::with_statement(const std::string& db, std::string_view query,
                                           const shell::Json& values, const StatementBody& body) {
    auto connection = lease(db);
    if (!connection) return std::unexpected(connection.error());
    auto statement = (*connection)->prepare_one(query);
    if (!statement) return std::unexpected(statement.error());
    if (auto bound = bind_values(*statement, values); !bound) return std::unexpected(bound.error());
    return body(**connection, *statement);
}

Result<std::string> Bridge::execute(const std::string& db, std::string_view query,
                                    const shell::Json& values) {
    return with_statement(
        db, query, values, [](Connection& connection, Statement& statement) -> Result<std::string> {
            sqlite3* handle = connection.handle();
            sqlite3_int64 before = sqlite3_total_changes64(handle);
            int rc;
            while ((rc = statement.step()) == SQLITE_ROW) {
            }
            if (rc != SQLITE_DONE) return std::unexpected(connection.error());
            // sqlite3_changes64 keeps the count of an earlier statement when this
            // one changed nothing (a DDL statement, or a SELECT).
            sqlite3_int64 changed =
                sqlite3_total_changes64(handle) == before ? 0 : sqlite3_changes64(handle);
            return text::fill("{\"rowsAffected\":{},\"lastInsertId\":{}}",
                              static_cast<std::int64_t>(changed),
                              static_cast<std::int64_t>(sqlite3_last_insert_rowid(handle)));
        });
}

Result<std::string> Bridge::select(const std::string& db, std::string_view query,
                                   const shell::Json& values) {
    return with_statement(
        db, query, values, [](Connection& connection, Statement& statement) -> Result<std::string> {
            std::string rows;
            if (auto written = write_rows(connection, statement, rows); !written) {
                return std::unexpected(written.error());
            }
            return rows;
        });
}

void Bridge::close_database(Database& database) {
    std::lock_guard loading(database.loading);
    std::lock_guard lock(database.state);
    if (database.pool) database.pool->close();
    database.pool.reset();
}

void Bridge::close(const std::string& db) {
    std::shared_ptr<Database> database;
    {
        std::lock_guard lock(mutex_);
        auto it = databases_.find(db);
        if (it == databases_.end()) return;
        database = std::move(it->second);
        databases_.erase(it);
    }
    close_database(*database);
}

void Bridge::close_all() {
    std::map<std::string, std::shared_ptr<Database>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(databases_);
    }
    for (auto& [_, database] : all) close_database(*database);
}

std::optional<std::vector<Migration>> Bridge::take_migrations(const std::string& db) {
    std::lock_guard lock(mutex_);
    auto it = migrations_.find(db);
    if (it == migrations_.end()) return std::nullopt;
    auto list = std::move(it->second);
    migrations_.erase(it);
    return list;
}

void Bridge::give_back_migrations(const std::string& db, std::vector<Migration> list) {
    std::lock_guard lock(mutex_);
    migrations_.emplace(db, std::move(list));
}

}  // namespace kelm::sql
