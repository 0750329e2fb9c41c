/*
 * Tests how data_dir::move_app_data handles jobs.db, given the source and target folders as path
 * bytes. A copy taken while another thread commits must be sound and hold each row committed
 * before it began. A file without a database header is copied as a plain file. An existing target
 * database is replaced, even one in write-ahead mode with another page size and companion files.
 * The last test covers the same folder, a failing copy and a source without a database. Each test
 * works in a temporary folder of its own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "platform/fs/fs.hpp"
#include "platform/sql/connection.hpp"
#include "platform/text/text.hpp"
#include "src/data_dir/data_dir.hpp"
#include "tests/support/os_errors.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelm::sql {
namespace {

class MoveDatabase : public ::testing::Test {
  protected:
    fs::Path from() { return dir_ / "from"; }
    // move_app_data takes its folders as path bytes, not as fs::Path.
    std::string text(const fs::Path& p) { return fs::path_bytes(p); }

    std::unique_ptr<Connection> open(const fs::Path& path) {
        auto opened = Connection::open(path, Connection::Create::No);
        EXPECT_TRUE(opened) << opened.error();
        return opened ? std::move(*opened) : nullptr;
    }
    std::string integrity(Connection& c) {
        auto row = c.prepare_one("PRAGMA integrity_check");
        if (!row || row->step() != SQLITE_ROW) return c.error();
        return reinterpret_cast<const char*>(sqlite3_column_text(row->get(), 0));
    }
    // The names in a folder, sorted.
    static std::vector<std::string> names_in(const fs::Path& folder) {
        std::vector<std::string> names;
        // directory_iterator's order is unspecified, hence the sort.
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            names.push_back(fs::path_bytes(entry.path().filename()));
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempDir dir_;
};

TEST_F(MoveDatabase, ACopyTakenWhileRowsAreWrittenIsWholeAndHoldsEveryCommittedRow) {
    std::filesystem::create_directories(from());
    auto writer = Connection::open(from() / "jobs.db").value_or(nullptr);
    // 1500 rows with 3000-byte pads make the file span many pages; meta.n tracks the row count so
    // a copy can be checked against itself.
    ASSERT_TRUE(writer &&
                writer->run_script(
                    "PRAGMA synchronous = OFF;"
                    "CREATE TABLE rows (id INTEGER PRIMARY KEY, gen INTEGER, pad BLOB);"
                    "CREATE TABLE meta (n INTEGER); INSERT INTO meta VALUES (0);"
                    "WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 1500)"
                    "INSERT INTO rows (gen, pad) SELECT 0, randomblob(3000) FROM k;"
                    "UPDATE meta SET n = 1500"));

    // Rows known to be committed: the 1500 above, plus two for each transaction that succeeds.
    std::atomic<std::int64_t> committed = 1500;
    std::atomic<bool> stop = false;
    std::thread inserting([&] {
        // Every transaction stamps half the first rows with its number, so
        // that a copy taken in the middle of one shows two numbers there.
        for (int i = 1; !stop; ++i) {
            // Transaction i restamps the first 1500 rows whose id has the parity of i, adds two
            // rows and raises n by 2. For example, i = 3 restamps odd ids with gen 3.
            std::string tx = text::fill(
                "BEGIN; UPDATE rows SET gen = {}, pad = randomblob(3000) WHERE id <= 1500 AND id % "
                "2 = {};"
                "INSERT INTO rows (pad) VALUES (randomblob(3000)), (randomblob(3000));"
                "UPDATE meta SET n = n + 2; COMMIT",
                i, i % 2);
            // A transaction that fails adds nothing to committed.
            if (writer->run_script(tx)) committed += 2;
        }
    });
    // Each round waits for at least one more commit, then sleeps round * 700 microseconds (0 to
    // 13.3 ms), so the copies start at spread points.
    for (int round = 0; round < 20; ++round) {
        std::int64_t before = committed;
        while (committed < before + 2) std::this_thread::yield();
        // Copies start at spread points of the writer's next transaction.
        std::this_thread::sleep_for(std::chrono::microseconds(round * 700));
        // Taken after the sleep: every row counted here was committed before the copy began, so
        // the copy must hold at least this many.
        before = committed;
        fs::Path to = dir_ / ("to" + std::to_string(round));
        auto moved = data_dir::move_app_data(text(from()), text(to));
        ASSERT_TRUE(moved) << moved.error();
        auto copy = open(to / "jobs.db");
        ASSERT_TRUE(copy);
        EXPECT_EQ(integrity(*copy), "ok");
        auto count = copy->query_int("SELECT count(*) FROM rows");
        ASSERT_TRUE(count) << count.error();
        EXPECT_GE(*count, before);
        // n equal to the row count, and max(id) equal to it, show that the copy holds whole
        // transactions only, with ids 1 to count.
        EXPECT_EQ(copy->query_int("SELECT n FROM meta").value_or(-1), *count);
        EXPECT_EQ(copy->query_int("SELECT max(id) FROM rows").value_or(-1), *count);
        // One gen for each parity shows that no half-applied update was copied.
        EXPECT_EQ(
            copy->query_int("SELECT count(DISTINCT gen) FROM rows WHERE id <= 1500 AND id % 2 = 0")
                .value_or(-1),
            1);
        EXPECT_EQ(
            copy->query_int("SELECT count(DISTINCT gen) FROM rows WHERE id <= 1500 AND id % 2 = 1")
                .value_or(-1),
            1);
    }
    // The writer thread holds writer and committed by reference, so it is stopped and joined
    // before they go out of scope.
    stop = true;
    inserting.join();
}

TEST_F(MoveDatabase, WhatIsNoDatabaseIsCopiedOrReplacedAsAFile) {
    fs::Path to = dir_ / "to";
    std::filesystem::create_directories(from());
    std::filesystem::create_directories(to);
    ASSERT_TRUE(
        fs::write_file(from() / "jobs.db", "plain text, no database header in here at all"));
    // The target's old file is plain text as well, and it is overwritten as a file.
    ASSERT_TRUE(fs::write_file(to / "jobs.db", "old"));
    ASSERT_TRUE(data_dir::move_app_data(text(from()), text(to)));
    EXPECT_EQ(fs::read_file(to / "jobs.db").value_or(""),
              "plain text, no database header in here at all");

    // A real database replaces a target that is none.
    ASSERT_TRUE(fs::remove_file(from() / "jobs.db"));
    auto db = Connection::open(from() / "jobs.db").value_or(nullptr);
    ASSERT_TRUE(db && db->run_script("CREATE TABLE t (x); INSERT INTO t VALUES (5)"));
    // The target now holds plain text, which a real database in the source replaces.
    ASSERT_TRUE(data_dir::move_app_data(text(from()), text(to)));
    auto copy = open(to / "jobs.db");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->query_int("SELECT x FROM t").value_or(-1), 5);
}

TEST_F(MoveDatabase, AnExistingDatabaseInTheTargetIsReplaced) {
    fs::Path to = dir_ / "to";
    std::filesystem::create_directories(from());
    std::filesystem::create_directories(to);
    auto old = Connection::open(to / "jobs.db").value_or(nullptr);
    ASSERT_TRUE(old && old->run_script("CREATE TABLE stale (x); INSERT INTO stale VALUES (1)"));
    // The target's connection is closed before the move.
    old.reset();
    auto db = Connection::open(from() / "jobs.db").value_or(nullptr);
    ASSERT_TRUE(db && db->run_script("CREATE TABLE fresh (x)"));
    ASSERT_TRUE(data_dir::move_app_data(text(from()), text(to)));
    auto copy = open(to / "jobs.db");
    EXPECT_EQ(
        copy->query_int("SELECT count(*) FROM sqlite_master WHERE name = 'stale'").value_or(-1), 0);
    // A count of 0 proves that table fresh exists; a missing table would give -1.
    EXPECT_EQ(copy->query_int("SELECT count(*) FROM fresh").value_or(-1), 0);
}

TEST_F(MoveDatabase, ATargetInWriteAheadModeWithAnotherPageSizeIsReplacedWithoutItsCompanions) {
    fs::Path to = dir_ / "to";
    std::filesystem::create_directories(from());
    std::filesystem::create_directories(to);
    auto old = Connection::open(to / "jobs.db").value_or(nullptr);
    // wal_autocheckpoint = 0 keeps the inserted row in the log and out of the main file.
    ASSERT_TRUE(old && old->run_script("PRAGMA page_size = 8192; PRAGMA journal_mode = WAL;"
                                       "PRAGMA wal_autocheckpoint = 0;"
                                       "CREATE TABLE stale (x); INSERT INTO stale VALUES (1)"));
    // Its log, with the rows it has not checkpointed, stays beside it as if
    // the program that wrote it had stopped; so do a journal and an index.
    std::string log = fs::read_file(to / "jobs.db-wal").value_or("");
    // The log is read while the connection is open, because SQLite checkpoints and deletes it when
    // the last connection closes; it is written back afterwards.
    ASSERT_FALSE(log.empty());
    old.reset();
    ASSERT_TRUE(fs::write_file(to / "jobs.db-wal", log));
    ASSERT_TRUE(fs::write_file(to / "jobs.db-journal", std::string(512, 'j')));
    ASSERT_TRUE(fs::write_file(to / "jobs.db-shm", std::string(32768, 's')));

    auto db = Connection::open(from() / "jobs.db").value_or(nullptr);
    ASSERT_TRUE(db && db->run_script("CREATE TABLE fresh (x); INSERT INTO fresh VALUES (2)"));
    auto moved = data_dir::move_app_data(text(from()), text(to));
    ASSERT_TRUE(moved) << moved.error();
    // The stale log, journal and index are gone, and only the new database remains.
    EXPECT_EQ(names_in(to), std::vector<std::string>{"jobs.db"});
    auto copy = open(to / "jobs.db");
    ASSERT_TRUE(copy);
    EXPECT_EQ(integrity(*copy), "ok");
    EXPECT_EQ(copy->query_int("SELECT x FROM fresh").value_or(-1), 2);
    EXPECT_EQ(
        copy->query_int("SELECT count(*) FROM sqlite_master WHERE name = 'stale'").value_or(-1), 0);
    // The page size is the source's 4096, so the target's 8192 did not carry over.
    EXPECT_EQ(copy->query_int("PRAGMA page_size").value_or(-1), 4096);
}

TEST_F(MoveDatabase, FailuresAndTheSameFolder) {
    std::filesystem::create_directories(from());
    auto db = Connection::open(from() / "jobs.db").value_or(nullptr);
    ASSERT_TRUE(db && db->run_script("CREATE TABLE t (x); INSERT INTO t VALUES (1)"));
    // Copying a folder onto itself leaves the database as it was.
    ASSERT_TRUE(data_dir::move_app_data(text(from()), text(from())));
    // The connection opened before the move still reads its row.
    EXPECT_EQ(db->query_int("SELECT x FROM t").value_or(-1), 1);

    fs::Path to = dir_ / "to";
    // A folder named jobs.db in the target makes the copy fail.
    std::filesystem::create_directories(to / "jobs.db");
    auto failed = data_dir::move_app_data(text(from()), text(to));
    ASSERT_FALSE(failed);
    // The error is "copy database: " followed by the platform's text for a path that is a folder.
    EXPECT_EQ(failed.error(), "copy database: " + test::is_a_directory_text());
    // The copy made for it is gone with the failure; what was there stays.
    EXPECT_EQ(names_in(to), std::vector<std::string>{"jobs.db"});
    EXPECT_TRUE(fs::metadata(to / "jobs.db").value_or(fs::Metadata{}).is_dir);

    // Without a database in the source nothing is copied and nothing fails.
    fs::Path empty = dir_ / "empty";
    std::filesystem::create_directories(empty);
    // Succeeds even though the test has not created to2.
    ASSERT_TRUE(data_dir::move_app_data(text(empty), text(dir_ / "to2")));
    EXPECT_FALSE(fs::metadata(dir_ / "to2" / "jobs.db"));
}

}  // namespace
}  // namespace kelm::sql
