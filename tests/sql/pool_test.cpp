#include "platform/sql/pool.hpp"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "temp_dir.hpp"

namespace kelm::sql {
namespace {

using namespace std::chrono_literals;

class PoolTest : public testing::TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        pool_ = Pool::create(dir_ / "pool.db");
    }
    Lease take() {
        auto lease = pool_->acquire();
        EXPECT_TRUE(lease) << lease.error();
        return std::move(*lease);
    }

    std::shared_ptr<Pool> pool_;
};

TEST_F(PoolTest, OpensAConnectionOnlyWhenEveryOpenOneIsLent) {
    Connection* first;
    {
        Lease a = take();
        first = &*a;
    }
    Lease again = take();
    EXPECT_EQ(&*again, first);
    EXPECT_EQ(pool_->open_connections(), 1u);
    Lease second = take();
    EXPECT_NE(&*second, first);
    EXPECT_EQ(pool_->open_connections(), 2u);
    EXPECT_EQ(second->query_int("PRAGMA foreign_keys").value_or(-1), 1);
}

TEST_F(PoolTest, LendsTheConnectionHandedBackLast) {
    std::optional<Lease> a = take(), b = take(), c = take();
    Connection* handed_back_last = &**b;
    a.reset();
    c.reset();
    b.reset();
    EXPECT_EQ(&*take(), handed_back_last);
}

TEST_F(PoolTest, TenAtMostAndTheEleventhWaitsForOneToComeBack) {
    std::vector<Lease> lent;
    for (std::size_t i = 0; i < Pool::max_connections; ++i) lent.push_back(take());
    Connection* returned = &*lent.back();
    auto waiting = std::async(std::launch::async, [&] { return &*take(); });
    EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
    lent.pop_back();
    EXPECT_EQ(waiting.get(), returned);
    EXPECT_EQ(pool_->open_connections(), Pool::max_connections);
}

TEST_F(PoolTest, ClosingClosesIdleConnectionsNowAndLentOnesOnReturn) {
    Lease lent = take();
    { Lease idle = take(); }
    pool_->close();
    EXPECT_EQ(pool_->open_connections(), 1u);
    auto refused = pool_->acquire();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "the database was closed");
    { Lease gone = std::move(lent); }
    EXPECT_EQ(pool_->open_connections(), 0u);
}

TEST_F(PoolTest, AFailedOpenFreesItsPlace) {
    auto pool = Pool::create(dir_ / "missing" / "x.db");
    for (int i = 0; i < 12; ++i) {
        auto lease = pool->acquire();
        ASSERT_FALSE(lease);
        EXPECT_EQ(lease.error(), "unable to open database file");
    }
    EXPECT_EQ(pool->open_connections(), 0u);
}

}  // namespace
}  // namespace kelm::sql
