/*
 * Tests apply_migrations on a new database for each test. A good run records each migration in
 * _kelm_migrations with its SHA-384 checksum and time, raises user_version, and leaves foreign
 * keys on. A failing migration is rolled back whole and stops the run. The Runner fixture reads
 * single numbers from the database. `good` is the two-migration base that most tests extend.
 * Several tests set user_version by hand to check how it and the bookkeeping table together decide
 * what counts as applied.
 */
#include "platform/sql/migrate.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "database_test.hpp"
#include "platform/crypto/crypto.hpp"

namespace kelm::sql {
namespace {

class Runner : public test::DatabaseTest {
  protected:
    // A failed query marks the test failed and yields -1, which matches none of the counts or
    // versions the tests expect.
    std::int64_t number(std::string_view sql) {
        auto n = db_->query_int(sql);
        EXPECT_TRUE(n) << n.error();
        return n.value_or(-1);
    }
    std::int64_t user_version() { return number("PRAGMA user_version"); }
    std::int64_t recorded() {
        return number("SELECT count(*) FROM _kelm_migrations WHERE success");
    }
    // A failed query gives -1 here, and so false.
    bool has_table(std::string_view name) {
        return number("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = '" +
                      std::string(name) + "'") == 1;
    }
};

// Migration 2 leaves child row 1 referring to parent row 1: the dangling-key test adds a second
// child row, and the rebuild test checks that this row survives.
const std::vector<Migration> good = {
    {1, "one", "CREATE TABLE parent (id INTEGER PRIMARY KEY)"},
    {2, "two",
     "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id) ON DELETE CASCADE);\n"
     "INSERT INTO parent VALUES (1); INSERT INTO child VALUES (1)"},
};

// Copies good and appends one migration, so the list is versions 1, 2 and the extra one.
std::vector<Migration> with(Migration extra) {
    auto list = good;
    list.push_back(std::move(extra));
    return list;
}

TEST_F(Runner, AppliesEveryMigrationAndRecordsIt) {
    ASSERT_TRUE(apply_migrations(*db_, good));
    EXPECT_EQ(user_version(), 2);
    EXPECT_EQ(recorded(), 2);
    EXPECT_EQ(number("PRAGMA foreign_keys"), 1);
    auto row = db_->prepare_one(
        "SELECT description, checksum, execution_time, installed_on IS NOT NULL "
        "FROM _kelm_migrations WHERE version = 2");
    ASSERT_TRUE(row);
    ASSERT_EQ(row->step(), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(row->get(), 0)), "two");
    auto digest = crypto::sha384(good[1].sql);
    // SHA-384 digests are 48 bytes; the checksum is taken over the migration's SQL text.
    ASSERT_EQ(sqlite3_column_bytes(row->get(), 1), 48);
    EXPECT_EQ(std::memcmp(sqlite3_column_blob(row->get(), 1), digest.data(), 48), 0);
    EXPECT_GE(sqlite3_column_int64(row->get(), 2), 0);
    // installed_on is only checked to be set, through IS NOT NULL giving 1.
    EXPECT_EQ(sqlite3_column_int(row->get(), 3), 1);
}

TEST_F(Runner, AFailingStatementRollsItsMigrationBackAndStopsTheRun) {
    auto list = with({3, "three", "CREATE TABLE t3 (x); INSERT INTO nowhere VALUES (1)"});
    list.push_back({4, "four", "CREATE TABLE t4 (x)"});
    auto run = apply_migrations(*db_, list);
    ASSERT_FALSE(run);
    // The error names the version and description and carries SQLite's own message.
    EXPECT_EQ(run.error(), "migration 3 (three) failed: no such table: nowhere");
    EXPECT_EQ(user_version(), 2);
    EXPECT_EQ(recorded(), 2);
    // t3 was created before the failing insert, so its absence shows the whole migration was
    // rolled back; t4's absence shows the run stopped.
    EXPECT_FALSE(has_table("t3"));
    EXPECT_FALSE(has_table("t4"));
    EXPECT_EQ(number("PRAGMA foreign_keys"), 1);
    EXPECT_FALSE(db_->in_transaction());
}

TEST_F(Runner, AFailureInTheFirstMigrationLeavesNoBookkeepingTable) {
    // SELEC is a syntax error after a statement that succeeds, so table a must be rolled back
    // along with the bookkeeping.
    ASSERT_FALSE(
        apply_migrations(*db_, std::vector<Migration>{{1, "bad", "CREATE TABLE a (x); SELEC"}}));
    EXPECT_FALSE(has_table("_kelm_migrations"));
    EXPECT_FALSE(has_table("a"));
    EXPECT_EQ(user_version(), 0);
}

TEST_F(Runner, ADanglingForeignKeyFailsTheMigration) {
    auto run = apply_migrations(*db_, with({3, "orphan", "INSERT INTO child VALUES (42)"}));
    ASSERT_FALSE(run);
    // The insert itself succeeds because keys are off during the run; the failure comes from a
    // check afterwards. Row 2 is the new row's rowid. The count of 1 shows it was rolled back.
    EXPECT_EQ(run.error(),
              "migration 3 (orphan) failed: foreign key check failed: row 2 of child refers to a "
              "missing row of parent");
    EXPECT_EQ(number("SELECT count(*) FROM child"), 1);
    EXPECT_EQ(user_version(), 2);
}

TEST_F(Runner, ForeignKeysAreOffWhileTheRunLasts) {
    // With enforcement on, dropping the parent would delete the child's row.
    ASSERT_TRUE(apply_migrations(*db_, good));
    // good is already applied, so only version 3 runs; the child's row survives it and enforcement
    // is back on afterwards.
    ASSERT_TRUE(apply_migrations(
        *db_, with({3, "rebuild",
                    "CREATE TABLE parent_new (id INTEGER PRIMARY KEY); INSERT INTO parent_new "
                    "SELECT * FROM parent;"
                    "DROP TABLE parent; ALTER TABLE parent_new RENAME TO parent"})));
    EXPECT_EQ(number("SELECT count(*) FROM child"), 1);
    EXPECT_EQ(number("PRAGMA foreign_keys"), 1);
}

// With user_version already 2 and no tables at all, both migrations are skipped and nothing is
// created.
TEST_F(Runner, UserVersionAloneCountsAsApplied) {
    ASSERT_TRUE(db_->run_script("PRAGMA user_version = 2"));
    ASSERT_TRUE(apply_migrations(*db_, good));
    EXPECT_FALSE(has_table("parent"));
    EXPECT_FALSE(has_table("_kelm_migrations"));
}

TEST_F(Runner, TheBookkeepingTableAloneCountsAsAppliedAndRaisesUserVersion) {
    ASSERT_TRUE(apply_migrations(*db_, good));
    // After user_version is reset to 0, the records of versions 1 and 2 still count, and the next
    // run raises user_version back to 2.
    ASSERT_TRUE(db_->run_script("PRAGMA user_version = 0"));
    ASSERT_TRUE(apply_migrations(*db_, good));
    EXPECT_EQ(user_version(), 2);
    // With user_version at 1, the records still mark 1 and 2 as applied, so only the new version 3
    // runs.
    ASSERT_TRUE(db_->run_script("PRAGMA user_version = 1"));
    ASSERT_TRUE(apply_migrations(*db_, with({3, "three", "CREATE TABLE t3 (x)"})));
    EXPECT_TRUE(has_table("t3"));
    EXPECT_EQ(user_version(), 3);
    EXPECT_EQ(recorded(), 3);
}

TEST_F(Runner, UserVersionNeverJumpsPastAMigrationThatHasNotRun) {
    // Version 3 recorded and version 2 failing: raising the version to the
    // record would make version 2 count as applied.
    auto list = std::vector<Migration>{{1, "one", "CREATE TABLE t1 (x)"},
                                       {2, "two", "SELEC"},
                                       {3, "three", "CREATE TABLE t3 (x)"}};
    // subspan(2) holds only version 3, so its record exists while versions 1 and 2 never ran.
    ASSERT_TRUE(apply_migrations(*db_, std::span(list).subspan(2)));
    ASSERT_TRUE(db_->run_script("PRAGMA user_version = 0"));
    ASSERT_FALSE(apply_migrations(*db_, list));
    EXPECT_TRUE(has_table("t1"));
    // Version 1 ran and counts, but version 3's record does not lift user_version past the failed
    // version 2.
    EXPECT_EQ(user_version(), 1);
}

}  // namespace
}  // namespace kelm::sql
