#include "platform/sql/pool.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <future>
#include <vector>

#include "replies.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelm::sql {
namespace {

using test::endless;
using test::outcome_of;
using test::Replied;
using test::reply_of;
using test::ReplyTo;
using test::still_waiting;
using test::wait;

// Who served a call: its connection's address.
std::string name_of(const Connection& connection) {
    return std::to_string(reinterpret_cast<std::uintptr_t>(&connection));
}

Result<std::string> named(Connection& connection) { return name_of(connection); }

// Work that holds its connection until `go` is set.
Pool::Work held_until(std::shared_future<void> go) {
    return [go](Connection& connection) -> Result<std::string> {
        go.wait();
        return name_of(connection);
    };
}

class PoolTest : public ::testing::Test {
  protected:
    void SetUp() override { pool_ = Pool::create(connect(dir_ / "pool.db"), threads_); }
    ~PoolTest() override { close(*pool_); }

    static Pool::Connect connect(const fs::Path& path) {
        return [path] { return Connection::open(path); };
    }
    // Closes the pool and waits until its last connection is closed.
    static void close(Pool& pool) {
        auto closed = std::make_shared<std::promise<void>>();
        pool.close([closed] { closed->set_value(); });
        closed->get_future().wait();
    }
    Replied submit(Pool::Work work, Pool* pool = nullptr) {
        return reply_of([&](ReplyTo reply) {
            (pool ? *pool : *pool_).submit(std::move(work), std::move(reply));
        });
    }

    thread::Group threads_;
    test::TempDir dir_;
    std::shared_ptr<Pool> pool_;
};

TEST_F(PoolTest, OpensAConnectionOnlyWhenEveryOpenOneIsBusy) {
    auto first = submit(named);
    std::string a = outcome_of(first);
    auto again = submit(named);
    EXPECT_EQ(outcome_of(again), a);
    EXPECT_EQ(pool_->open_connections(), 1u);

    std::promise<void> go;
    auto holding = submit(held_until(go.get_future().share()));
    auto second = submit([](Connection& c) -> Result<std::string> {
        // A new connection enforces foreign keys like the first.
        if (c.query_int("PRAGMA foreign_keys").value_or(0) != 1) return std::unexpected("no keys");
        return name_of(c);
    });
    std::string b = outcome_of(second);
    EXPECT_FALSE(b.starts_with("failed")) << b;
    EXPECT_NE(b, a);
    EXPECT_EQ(pool_->open_connections(), 2u);
    go.set_value();
    EXPECT_EQ(outcome_of(holding), a);
}

TEST_F(PoolTest, GivesTheConnectionHandedBackLast) {
    std::promise<void> go_a, go_b, go_c;
    auto a = submit(held_until(go_a.get_future().share()));
    auto b = submit(held_until(go_b.get_future().share()));
    auto c = submit(held_until(go_c.get_future().share()));
    go_a.set_value();
    wait(a);
    go_c.set_value();
    wait(c);
    go_b.set_value();
    std::string handed_back_last = outcome_of(b);
    auto next = submit(named);
    EXPECT_EQ(outcome_of(next), handed_back_last);
}

TEST_F(PoolTest, TenAtMostAndTheCallsBeyondWaitInOrderWithoutAThread) {
    std::vector<std::promise<void>> go(Pool::max_connections + 1);
    std::vector<Replied> held;
    for (auto& g : go) held.push_back(submit(held_until(g.get_future().share())));
    auto twelfth = submit(named);
    Replied& eleventh = held.back();
    EXPECT_TRUE(still_waiting(eleventh));
    EXPECT_EQ(pool_->open_connections(), Pool::max_connections);

    // The first connection to come free takes the first call that waits.
    go[3].set_value();
    std::string freed = outcome_of(held[3]);
    EXPECT_TRUE(still_waiting(twelfth));
    go.back().set_value();
    EXPECT_EQ(outcome_of(eleventh), freed);
    for (std::size_t i = 0; i < Pool::max_connections; ++i) {
        if (i != 3) go[i].set_value();
    }
    EXPECT_TRUE(wait(twelfth));
    EXPECT_EQ(pool_->open_connections(), Pool::max_connections);
}

TEST_F(PoolTest, ClosingStopsRunningStatementsAndFailsWaitingCalls) {
    // Futures, not a latch: the Windows build's atomic waits can miss a
    // wake-up, and the statements would then run for good.
    std::vector<std::promise<void>> running(Pool::max_connections);
    std::vector<std::future<void>> started;
    std::vector<Replied> endless_calls;
    for (auto& run : running) {
        started.push_back(run.get_future());
        endless_calls.push_back(submit([&run](Connection& c) -> Result<std::string> {
            run.set_value();
            auto n = c.query_int(endless);
            if (!n) return std::unexpected(n.error());
            return std::to_string(*n);
        }));
    }
    auto waiting = submit(named);
    for (auto& start : started) start.wait();

    auto closed = std::make_shared<std::promise<std::size_t>>();
    pool_->close([&, closed] { closed->set_value(pool_->open_connections()); });
    for (auto& call : endless_calls) EXPECT_EQ(outcome_of(call), "failed: interrupted");
    EXPECT_EQ(outcome_of(waiting), "failed: the database was closed");
    EXPECT_EQ(closed->get_future().get(), 0u);

    auto late = submit(named);
    EXPECT_EQ(outcome_of(late), "failed: the database was closed");
}

TEST_F(PoolTest, StatementsTakeNoLockOfTheWholeProcessToAllocate) {
    // Ten statements running at once would queue on such a lock, and under
    // wine on two processors spin there for minutes: SQLite's count of its
    // memory is off, and on Windows, whose C library's heap has one lock, a
    // connection's small allocations come from its own lookaside memory.
    // (glibc's heap keeps arenas per thread; Debian builds SQLite without
    // lookaside.)
    int lookaside_hits = 0;
    auto ran = submit([&](Connection& c) -> Result<std::string> {
        auto n = c.query_int(
            "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1000) "
            "SELECT count(DISTINCT printf('%d', i)) FROM k");
        int current = 0;
        sqlite3_db_status(c.handle(), SQLITE_DBSTATUS_LOOKASIDE_HIT, &current, &lookaside_hits, 0);
        if (!n) return std::unexpected(n.error());
        return std::to_string(*n);
    });
    EXPECT_EQ(outcome_of(ran), "1000");
#ifdef _WIN32
    EXPECT_GT(lookaside_hits, 0);
#endif
    sqlite3_int64 used = -1;
    sqlite3_int64 highest = -1;
    ASSERT_EQ(sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &highest, 0), SQLITE_OK);
    EXPECT_EQ(highest, 0);
}

TEST_F(PoolTest, AConnectionThatCannotOpenFailsItsCallAndFreesItsPlace) {
    auto pool = Pool::create(connect(dir_ / "missing" / "x.db"), threads_);
    for (int i = 0; i < 12; ++i) {
        auto call = submit(named, pool.get());
        EXPECT_EQ(outcome_of(call), "failed: unable to open database file");
    }
    EXPECT_EQ(pool->open_connections(), 0u);
    close(*pool);
}

}  // namespace
}  // namespace kelm::sql
