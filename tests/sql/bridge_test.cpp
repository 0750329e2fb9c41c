#include "platform/sql/bridge.hpp"

#include <gtest/gtest.h>

#include <future>

#include "temp_dir.hpp"

namespace kelm::sql {
namespace {

using namespace std::chrono_literals;

class BridgeTest : public testing::TempDirTest {
  protected:
    DefaultFolder folder() {
        return [this]() -> std::expected<fs::Path, std::string> { return dir_ / "data"; };
    }
    static const shell::Json& none() {
        static const shell::Json empty = shell::Json::array();
        return empty;
    }
};

TEST_F(BridgeTest, AStatementSentAfterALoadWaitsForIt) {
    Bridge bridge({{"sqlite:a.db", {{1, "one", "CREATE TABLE t (x); INSERT INTO t VALUES (7)"}}}});
    auto pending = bridge.announce_load("sqlite:a.db");
    auto rows = std::async(std::launch::async,
                           [&] { return bridge.select("sqlite:a.db", "SELECT x FROM t", none()); });
    EXPECT_EQ(rows.wait_for(100ms), std::future_status::timeout);
    ASSERT_TRUE(bridge.load(std::move(pending), folder()));
    auto answer = rows.get();
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, R"([{"x":7}])");
}

TEST_F(BridgeTest, ConcurrentFirstLoadsApplyTheListOnce) {
    Bridge bridge({{"sqlite:a.db", {{1, "one", "CREATE TABLE t (x)"}}}});
    std::vector<std::future<Result<std::string>>> loads;
    for (int i = 0; i < 8; ++i) {
        loads.push_back(
            std::async(std::launch::async, [&] { return bridge.load("sqlite:a.db", folder()); }));
    }
    for (auto& load : loads) {
        auto loaded = load.get();
        EXPECT_TRUE(loaded) << loaded.error();
    }
}

TEST_F(BridgeTest, AFailedMigrationRunIsTriedAgainByTheNextLoad) {
    Bridge bridge({{"sqlite:a.db", {{1, "needs", "INSERT INTO pre VALUES (1)"}}}});
    auto failed = bridge.load("sqlite:a.db", folder());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "migration 1 (needs) failed: no such table: pre");
    auto other = Connection::open(dir_ / "data" / "a.db");
    ASSERT_TRUE(other && (*other)->run_script("CREATE TABLE pre (x)"));
    ASSERT_TRUE(bridge.load("sqlite:a.db", folder()));
    EXPECT_EQ(*bridge.select("sqlite:a.db", "SELECT x FROM pre", none()), R"([{"x":1}])");
}

TEST_F(BridgeTest, AnUnknownDefaultFolderFailsARelativeLoadOnly) {
    Bridge bridge({});
    DefaultFolder unknown = [] {
        return std::expected<fs::Path, std::string>(std::unexpected("unknown path"));
    };
    auto relative = bridge.load("sqlite:a.db", unknown);
    ASSERT_FALSE(relative);
    EXPECT_EQ(relative.error(), "unknown path");
    auto absolute = "sqlite:" + (dir_ / "b.db").string();
    EXPECT_TRUE(bridge.load(absolute, unknown));
}

}  // namespace
}  // namespace kelm::sql
