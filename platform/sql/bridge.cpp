#include "bridge.hpp"

#include <atomic>
#include <utility>

#include "migrate.hpp"
#include "platform/paths/path_rules.hpp"
#include "platform/text/text.hpp"
#include "values.hpp"

namespace kelm::sql {

namespace {

constexpr std::string_view scheme = "sqlite:";

std::string not_loaded(const std::string& db) {
    return text::fill("database {} is not loaded", db);
}

using StatementBody = Result<std::string> (*)(Connection&, Statement&);

// The work of one statement: the query prepared with its values bound, then
// `body` on it.
Pool::Work statement_work(std::string query, shell::Json values, StatementBody body) {
    return [query = std::move(query), values = std::move(values),
            body](Connection& connection) -> Result<std::string> {
        auto statement = connection.prepare_one(query);
        if (!statement) return std::unexpected(statement.error());
        if (auto bound = bind_values(*statement, values); !bound) {
            return std::unexpected(bound.error());
        }
        auto turn = connection.turn_for(*statement);
        if (!turn) return std::unexpected(turn.error());
        return body(connection, *statement);
    };
}

Result<std::string> execute_body(Connection& connection, Statement& statement) {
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
}

Result<std::string> select_body(Connection& connection, Statement& statement) {
    std::string rows;
    if (auto written = write_rows(connection, statement, rows); !written) {
        return std::unexpected(written.error());
    }
    return rows;
}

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

// A call made while a load of its database runs: a load when it has no work.
struct Bridge::Deferred {
    DefaultFolder default_folder;
    Pool::Work work;
    Reply reply;
};

struct Bridge::Database {
    explicit Database(std::string db) : name(std::move(db)) {}

    const std::string name;
    std::mutex mutex;
    // The open pool, or the one that a running load is opening.
    std::shared_ptr<Pool> pool;
    // The file the open pool's load found; nothing while none is known.
    std::optional<fs::FileId> file;
    bool loading = false;
    bool closed = false;
    // In the order the calls were made; handed on when the load settles.
    std::deque<Deferred> after_load;
};

Bridge::~Bridge() { close_all(); }

std::shared_ptr<Bridge::Database> Bridge::find(const std::string& db) {
    std::lock_guard lock(mutex_);
    auto it = databases_.find(db);
    return it == databases_.end() ? nullptr : it->second;
}

void Bridge::load(const std::string& db, DefaultFolder default_folder, Reply reply) {
    std::shared_ptr<Database> database;
    {
        std::lock_guard lock(mutex_);
        auto& slot = databases_[db];
        if (!slot) slot = std::make_shared<Database>(db);
        database = slot;
    }
    std::function<void()> begin;
    {
        std::lock_guard lock(database->mutex);
        if (database->loading) {
            database->after_load.push_back({std::move(default_folder), nullptr, std::move(reply)});
            return;
        }
        begin = start_load(*database, database, std::move(default_folder), std::move(reply));
    }
    begin();
}

std::function<void()> Bridge::start_load(Database& database,
                                         const std::shared_ptr<Database>& shared,
                                         DefaultFolder default_folder, Reply reply) {
    std::shared_ptr<Pool> stale;
    if (database.pool) {
        if (holds_current_file(database, default_folder)) {
            return [reply = std::move(reply), db = database.name] { reply(db); };
        }
        // The file was renamed over, removed or replaced since the pool
        // opened it: every statement there would read and write a file that
        // is no longer the database.
        stale = std::exchange(database.pool, nullptr);
        database.file.reset();
    }
    database.loading = true;
    auto pool = Pool::create(
        [db = database.name,
         default_folder = std::move(default_folder)]() -> Result<std::unique_ptr<Connection>> {
            auto path = resolve_connection_string(db, default_folder);
            if (!path) return std::unexpected(path.error());
            return Connection::open(*path);
        },
        connection_threads_);
    database.pool = pool;
    // The load's reply takes the database's lock, so it starts once the
    // caller has let go of it.
    std::function<void()> begin = [this, shared, pool, reply = std::move(reply)] {
        auto file = std::make_shared<std::optional<fs::FileId>>();
        pool->submit(
            [this, db = shared->name, file](Connection& connection) -> Result<std::string> {
                auto opened = open_database(connection, db);
                if (opened) *file = connection.file_id();
                return opened;
            },
            [this, shared, pool, file, reply](Result<std::string> outcome) {
                settle_load(shared, pool, outcome.has_value(), *file);
                reply(std::move(outcome));
            });
    };
    if (!stale) return begin;
    // The fresh pool opens only once the stale one's last connection has
    // closed too: one rolling back an interrupted write removes its journal
    // by name, which may by then be the fresh pool's. The calls the stale
    // pool has not begun wait for the fresh one, ahead of those made after
    // this load.
    auto arrivals = std::make_shared<std::atomic<int>>(2);
    auto arrive = [arrivals, begin = std::move(begin)] {
        if (arrivals->fetch_sub(1) == 1) begin();
    };
    auto unbegun = stale->close_handing_over(count_retiring(arrive));
    for (auto call = unbegun.rbegin(); call != unbegun.rend(); ++call) {
        database.after_load.push_front({nullptr, std::move(call->work), std::move(call->reply)});
    }
    return arrive;
}

bool Bridge::holds_current_file(const Database& database, const DefaultFolder& default_folder) {
    if (!database.file) return false;
    auto path = resolve_connection_string(database.name, default_folder);
    return path && fs::file_id(*path) == database.file;
}

Result<std::string> Bridge::open_database(Connection& connection, const std::string& db) {
    // Opening is lazy: reading the schema shows a file that is no database.
    if (auto read = connection.query_int("SELECT count(*) FROM sqlite_master"); !read) {
        return std::unexpected(read.error());
    }
    if (auto list = take_migrations(db)) {
        if (auto migrated = apply_migrations(connection, *list); !migrated) {
            give_back_migrations(db, std::move(*list));
            return std::unexpected(migrated.error());
        }
    }
    return db;
}

void Bridge::settle_load(const std::shared_ptr<Database>& shared, const std::shared_ptr<Pool>& pool,
                         bool loaded, std::optional<fs::FileId> file) {
    Database& database = *shared;
    std::vector<std::function<void()>> after;
    {
        std::lock_guard lock(database.mutex);
        database.loading = false;
        database.file = file;
        // A closed database's pool is already being closed.
        if (!loaded && !database.closed) {
            database.pool.reset();
            after.push_back([this, pool] { retire(pool, nullptr); });
        }
        while (!database.loading && !database.after_load.empty()) {
            Deferred call = std::move(database.after_load.front());
            database.after_load.pop_front();
            if (!call.work) {
                after.push_back(start_load(database, shared, std::move(call.default_folder),
                                           std::move(call.reply)));
            } else if (database.pool) {
                database.pool->submit(std::move(call.work), std::move(call.reply));
            } else {
                after.push_back([reply = std::move(call.reply), db = database.name] {
                    reply(std::unexpected(not_loaded(db)));
                });
            }
        }
    }
    for (auto& step : after) step();
}

void Bridge::run(const std::string& db, Pool::Work work, Reply reply) {
    if (auto database = find(db)) {
        std::lock_guard lock(database->mutex);
        if (database->loading) {
            database->after_load.push_back({nullptr, std::move(work), std::move(reply)});
            return;
        }
        // Under the lock, so that the calls handed on when a load settles
        // stay ahead of the ones made after it.
        if (database->pool) {
            database->pool->submit(std::move(work), std::move(reply));
            return;
        }
    }
    reply(std::unexpected(not_loaded(db)));
}

void Bridge::execute(const std::string& db, std::string query, shell::Json values, Reply reply) {
    run(db, statement_work(std::move(query), std::move(values), execute_body), std::move(reply));
}

void Bridge::select(const std::string& db, std::string query, shell::Json values, Reply reply) {
    run(db, statement_work(std::move(query), std::move(values), select_body), std::move(reply));
}

void Bridge::close_database(Database& database, std::function<void()> closed) {
    std::deque<Deferred> dropped;
    std::shared_ptr<Pool> pool;
    {
        std::lock_guard lock(database.mutex);
        database.closed = true;
        dropped.swap(database.after_load);
        pool = std::move(database.pool);
    }
    for (auto& call : dropped) call.reply(std::unexpected(std::string(Pool::closed_text)));
    if (pool) {
        retire(pool, std::move(closed));
    } else if (closed) {
        closed();
    }
}

void Bridge::retire(const std::shared_ptr<Pool>& pool, std::function<void()> closed) {
    pool->close(count_retiring(std::move(closed)));
}

std::function<void()> Bridge::count_retiring(std::function<void()> closed) {
    {
        std::lock_guard lock(retiring_mutex_);
        ++retiring_;
    }
    return [this, closed = std::move(closed)] {
        if (closed) closed();
        // Notified under the lock: once the count reads zero the bridge may go.
        std::lock_guard lock(retiring_mutex_);
        --retiring_;
        retired_.notify_all();
    };
}

void Bridge::close(const std::string& db, std::function<void()> closed) {
    std::shared_ptr<Database> database;
    {
        std::lock_guard lock(mutex_);
        if (auto it = databases_.find(db); it != databases_.end()) {
            database = std::move(it->second);
            databases_.erase(it);
        }
    }
    if (database) {
        close_database(*database, std::move(closed));
    } else if (closed) {
        closed();
    }
}

void Bridge::close_all(std::function<void()> closed) {
    std::map<std::string, std::shared_ptr<Database>> all;
    {
        std::lock_guard lock(mutex_);
        all.swap(databases_);
    }
    if (all.empty()) {
        if (closed) closed();
        return;
    }
    auto remaining = std::make_shared<std::atomic<std::size_t>>(all.size());
    for (auto& [_, database] : all) {
        close_database(*database, [remaining, closed] {
            if (remaining->fetch_sub(1) == 1 && closed) closed();
        });
    }
}

void Bridge::close_all() {
    close_all(nullptr);
    {
        std::unique_lock lock(retiring_mutex_);
        retired_.wait(lock, [&] { return retiring_ == 0; });
    }
    // The process may end right after this: no connection's thread may still
    // be running its own clean-up then.
    connection_threads_.join();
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
