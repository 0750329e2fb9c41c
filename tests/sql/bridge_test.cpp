/*
 * Checks sql::Bridge, which loads named sqlite databases, applies each one's migration list and
 * runs select and execute calls on a pool of connections, replying through callbacks. BridgeTest
 * wraps each call with reply_of, giving a Replied the test can wait on, and resolves relative
 * names under a data folder in a temporary directory. The cases cover calls made while a load
 * runs, concurrent first loads, retry after a failed migration, statements that never end,
 * closing, and a file replaced or removed between loads.
 */
#include "platform/sql/bridge.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "platform/fs/file.hpp"
#include "replies.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelm::sql {
namespace {

using test::endless;
using test::outcome_of;
using test::Replied;
using test::reply_of;
using test::ReplyTo;
using test::wait;

class BridgeTest : public ::testing::Test {
  protected:
    // Relative names such as sqlite:a.db resolve under the folder this returns; it is asked for on
    // each load, so a failing one fails that load.
    DefaultFolder folder() {
        return [this]() -> std::expected<fs::Path, std::string> { return dir_ / "data"; };
    }
    Replied load(Bridge& bridge, const std::string& db) {
        return reply_of([&](ReplyTo reply) { bridge.load(db, folder(), std::move(reply)); });
    }
    Replied select(Bridge& bridge, const std::string& db, std::string query) {
        return reply_of([&](ReplyTo reply) {
            bridge.select(db, std::move(query), shell::Json::array(), std::move(reply));
        });
    }
    Replied execute(Bridge& bridge, const std::string& db, std::string query,
                    shell::Json values = shell::Json::array()) {
        return reply_of([&](ReplyTo reply) {
            bridge.execute(db, std::move(query), std::move(values), std::move(reply));
        });
    }
    // close reports completion through a callback; the promise is held by a shared_ptr captured by
    // copy, so it lives as long as the callback, and the test blocks until it fires.
    static void close(Bridge& bridge, const std::string& db) {
        auto closed = std::make_shared<std::promise<void>>();
        bridge.close(db, [closed] { closed->set_value(); });
        closed->get_future().wait();
    }

    test::TempDir dir_;
};

// Three times the pool's connections are queued behind the first load, more than it can serve at
// once, and each still sees the migrated row; a second load of a loaded database succeeds too.
TEST_F(BridgeTest, StatementsMadeWhileALoadRunsWaitForItWhateverTheirNumber) {
    Bridge bridge({{"sqlite:a.db", {{1, "one", "CREATE TABLE t (x); INSERT INTO t VALUES (7)"}}}});
    auto first = load(bridge, "sqlite:a.db");
    std::vector<Replied> rows;
    for (int i = 0; i < 3 * static_cast<int>(Pool::max_connections); ++i) {
        rows.push_back(select(bridge, "sqlite:a.db", "SELECT x FROM t"));
    }
    auto second = load(bridge, "sqlite:a.db");
    auto after = select(bridge, "sqlite:a.db", "SELECT x FROM t");
    EXPECT_EQ(outcome_of(first), "sqlite:a.db");
    for (auto& row : rows) EXPECT_EQ(outcome_of(row), R"([{"x":7}])");
    EXPECT_EQ(outcome_of(second), "sqlite:a.db");
    EXPECT_EQ(outcome_of(after), R"([{"x":7}])");
}

// Eight loads race on one database whose migration is a CREATE TABLE that would fail if run twice,
// so all eight succeeding shows it ran once.
TEST_F(BridgeTest, ConcurrentFirstLoadsApplyTheListOnce) {
    Bridge bridge({{"sqlite:a.db", {{1, "one", "CREATE TABLE t (x)"}}}});
    std::vector<std::future<Replied>> loads;
    for (int i = 0; i < 8; ++i) {
        loads.push_back(
            std::async(std::launch::async, [&] { return load(bridge, "sqlite:a.db"); }));
    }
    for (auto& started : loads) {
        auto loaded = started.get();
        EXPECT_EQ(outcome_of(loaded), "sqlite:a.db");
    }
}

// The migration fails on a missing table and leaves the database unloaded, so statements are
// refused; once the table is made through a separate connection, the next load runs the migration
// again.
TEST_F(BridgeTest, AFailedMigrationRunIsTriedAgainByTheNextLoad) {
    Bridge bridge({{"sqlite:a.db", {{1, "needs", "INSERT INTO pre VALUES (1)"}}}});
    auto failed = load(bridge, "sqlite:a.db");
    auto refused = select(bridge, "sqlite:a.db", "SELECT 1");
    EXPECT_EQ(outcome_of(failed), "failed: migration 1 (needs) failed: no such table: pre");
    EXPECT_EQ(outcome_of(refused), "failed: database sqlite:a.db is not loaded");
    auto other = Connection::open(dir_ / "data" / "a.db");
    ASSERT_TRUE(other && (*other)->run_script("CREATE TABLE pre (x)"));
    auto again = load(bridge, "sqlite:a.db");
    auto rows = select(bridge, "sqlite:a.db", "SELECT x FROM pre");
    EXPECT_EQ(outcome_of(again), "sqlite:a.db");
    EXPECT_EQ(outcome_of(rows), R"([{"x":1}])");
}

// The default folder is asked for only by relative names: an absolute path loads even though the
// folder is unknown.
TEST_F(BridgeTest, AnUnknownDefaultFolderFailsARelativeLoadOnly) {
    Bridge bridge({});
    DefaultFolder unknown = [] {
        return std::expected<fs::Path, std::string>(std::unexpected("unknown path"));
    };
    auto relative = reply_of([&](ReplyTo reply) { bridge.load("sqlite:a.db", unknown, reply); });
    EXPECT_EQ(outcome_of(relative), "failed: unknown path");
    auto db = "sqlite:" + (dir_ / "b.db").string();
    auto absolute = reply_of([&](ReplyTo reply) { bridge.load(db, unknown, reply); });
    EXPECT_EQ(outcome_of(absolute), db);
}

// Each execute is awaited before the next, and the temp table exists on one connection only, so
// all 100 inserts succeeding shows they reuse that connection; lastInsertId runs from 1 to 100.
TEST_F(BridgeTest, CallsAwaitedOneAfterAnotherShareAConnection) {
    Bridge bridge({});
    auto loaded = load(bridge, "sqlite:a.db");
    ASSERT_EQ(outcome_of(loaded), "sqlite:a.db");
    // A temporary table lives on the connection that made it alone.
    auto made = execute(bridge, "sqlite:a.db", "CREATE TEMP TABLE scratch (x)");
    ASSERT_TRUE(wait(made));
    for (int i = 0; i < 100; ++i) {
        auto inserted = execute(bridge, "sqlite:a.db", "INSERT INTO scratch VALUES (?)", {i});
        ASSERT_EQ(outcome_of(inserted),
                  "{\"rowsAffected\":1,\"lastInsertId\":" + std::to_string(i + 1) + "}");
    }
}

// Alternating selects and updates built around endless hold a.db; a second load of it and a select
// on b.db still answer. After close every stuck call fails with one of two messages, and a.db must
// be loaded again, its data kept.
TEST_F(BridgeTest, EndlessStatementsHoldOnlyTheirOwnDatabaseUntilItCloses) {
    Bridge bridge({{"sqlite:a.db", {{1, "one", "CREATE TABLE t (x); INSERT INTO t VALUES (7)"}}}});
    auto a = load(bridge, "sqlite:a.db");
    auto b = load(bridge, "sqlite:b.db");
    ASSERT_EQ(outcome_of(a), "sqlite:a.db");
    ASSERT_EQ(outcome_of(b), "sqlite:b.db");
    // More than the pool's connections; the writers also wait for each
    // other's turn.
    std::vector<Replied> stuck;
    for (std::size_t i = 0; i < Pool::max_connections + 2; ++i) {
        stuck.push_back(i % 2 ? select(bridge, "sqlite:a.db", endless)
                              : execute(bridge, "sqlite:a.db",
                                        std::string("UPDATE t SET x = (") + endless + ")"));
    }
    auto again = load(bridge, "sqlite:a.db");
    auto elsewhere = select(bridge, "sqlite:b.db", "SELECT 1 AS one");
    EXPECT_EQ(outcome_of(again), "sqlite:a.db");
    EXPECT_EQ(outcome_of(elsewhere), R"([{"one":1}])");

    close(bridge, "sqlite:a.db");
    for (auto& call : stuck) {
        auto outcome = outcome_of(call);
        EXPECT_TRUE(outcome == "failed: interrupted" ||
                    outcome == "failed: the database was closed")
            << outcome;
    }
    auto gone = select(bridge, "sqlite:a.db", "SELECT 1");
    EXPECT_EQ(outcome_of(gone), "failed: database sqlite:a.db is not loaded");
    auto reopened = load(bridge, "sqlite:a.db");
    auto kept = select(bridge, "sqlite:a.db", "SELECT x FROM t");
    EXPECT_EQ(outcome_of(reopened), "sqlite:a.db");
    EXPECT_EQ(outcome_of(kept), R"([{"x":7}])");
}

// Puts a new database holding `sql` in the place of `path`, as a copy renamed
// over it does. False where the system refuses while the file is open.
bool replace_database(const fs::Path& path, const char* sql) {
    // When fs::is_held_open reports the file open, nothing is touched and false tells the caller
    // to skip.
    if (fs::is_held_open(path)) return false;
    fs::Path fresh = path.parent_path() / "fresh.db";
    {
        // The inner block closes the new database before it is renamed into place.
        auto db = Connection::open(fresh);
        EXPECT_TRUE(db && (*db)->run_script(sql));
    }
    return fs::rename(fresh, path).has_value();
}

// Loading an unchanged file keeps its pool, which the surviving temp table shows; after
// replacement the next load opens a new pool on the new file without migrating again, so t holds 2
// and the new 3, the temp table is gone, and the sum 5 read straight from the file confirms the
// insert landed there.
TEST_F(BridgeTest, ALoadAfterTheFileWasReplacedOpensItAfreshAndRunsNoListAgain) {
    Bridge bridge({{"sqlite:a.db", {{1, "one", "CREATE TABLE t (x); INSERT INTO t VALUES (1)"}}}});
    auto loaded = load(bridge, "sqlite:a.db");
    ASSERT_EQ(outcome_of(loaded), "sqlite:a.db");
    // A temporary table lives as long as its connection: it shows which pool
    // serves.
    auto scratch = execute(bridge, "sqlite:a.db", "CREATE TEMP TABLE scratch (x)");
    ASSERT_TRUE(wait(scratch));
    auto same = load(bridge, "sqlite:a.db");
    auto kept = select(bridge, "sqlite:a.db", "SELECT count(*) AS n FROM scratch");
    EXPECT_EQ(outcome_of(same), "sqlite:a.db");
    EXPECT_EQ(outcome_of(kept), R"([{"n":0}])");

    const fs::Path file = dir_ / "data" / "a.db";
    if (!replace_database(file, "CREATE TABLE t (x); INSERT INTO t VALUES (2)")) {
        GTEST_SKIP() << "the system keeps an open database from being replaced";
    }
    auto again = load(bridge, "sqlite:a.db");
    auto written = execute(bridge, "sqlite:a.db", "INSERT INTO t VALUES (3)");
    EXPECT_EQ(outcome_of(again), "sqlite:a.db");
    EXPECT_EQ(outcome_of(written), R"({"rowsAffected":1,"lastInsertId":2})");
    auto rows = select(bridge, "sqlite:a.db", "SELECT x FROM t ORDER BY x");
    auto gone = select(bridge, "sqlite:a.db", "SELECT count(*) FROM scratch");
    EXPECT_EQ(outcome_of(rows), R"([{"x":2},{"x":3}])");
    EXPECT_EQ(outcome_of(gone), "failed: no such table: scratch");
    auto on_disk = Connection::open(file, Connection::Create::No);
    ASSERT_TRUE(on_disk);
    EXPECT_EQ((*on_disk)->query_int("SELECT sum(x) FROM t").value_or(-1), 5);

    // A removed file is made anew, empty.
    on_disk->reset();
    ASSERT_TRUE(fs::remove_file(file));
    auto remade = load(bridge, "sqlite:a.db");
    auto empty = select(bridge, "sqlite:a.db", "SELECT count(*) AS n FROM sqlite_master");
    EXPECT_EQ(outcome_of(remade), "sqlite:a.db");
    EXPECT_EQ(outcome_of(empty), R"([{"n":0}])");
}

// An endless select holds every connection, so the five inserts wait; after the file is replaced
// and loaded again they run on the fresh pool and land in the new table in order.
TEST_F(BridgeTest, CallsTheReplacedPoolHadNotBegunRunOnTheFreshOne) {
    Bridge bridge({});
    auto loaded = load(bridge, "sqlite:a.db");
    auto made = execute(bridge, "sqlite:a.db", "CREATE TABLE t (x)");
    ASSERT_EQ(outcome_of(loaded), "sqlite:a.db");
    ASSERT_TRUE(wait(made));
    std::vector<Replied> stuck;
    for (std::size_t i = 0; i < Pool::max_connections; ++i) {
        stuck.push_back(select(bridge, "sqlite:a.db", endless));
    }
    std::vector<Replied> waiting;
    for (int i = 0; i < 5; ++i) {
        waiting.push_back(execute(bridge, "sqlite:a.db", "INSERT INTO t VALUES (?)", {i}));
    }
    // Closing first ends the stuck selects before the test is skipped.
    if (!replace_database(dir_ / "data" / "a.db", "CREATE TABLE t (x)")) {
        close(bridge, "sqlite:a.db");
        GTEST_SKIP() << "the system keeps an open database from being replaced";
    }
    auto again = load(bridge, "sqlite:a.db");
    EXPECT_EQ(outcome_of(again), "sqlite:a.db");
    for (auto& call : waiting) {
        auto outcome = outcome_of(call);
        EXPECT_TRUE(outcome.starts_with(R"({"rowsAffected":1,)")) << outcome;
    }
    auto rows = select(bridge, "sqlite:a.db", "SELECT x FROM t ORDER BY x");
    EXPECT_EQ(outcome_of(rows), R"([{"x":0},{"x":1},{"x":2},{"x":3},{"x":4}])");
    // An endless select handed to a connection just before the replacing
    // had not begun, so it went along to the fresh pool: closing stops it.
    close(bridge, "sqlite:a.db");
    for (auto& call : stuck) EXPECT_EQ(outcome_of(call), "failed: interrupted");
}

}  // namespace
}  // namespace kelm::sql
