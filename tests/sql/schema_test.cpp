/*
 * Checks the schema that the app's six migrations build in SQLite. The fixture migrates its fresh
 * per-test database up to a given version, runs SQL scripts, and reads query results back as one
 * compact string. Tests pin the migration list, the SHA-384 digest of each migration's text, and
 * the final tables, indexes and defaults. Some tests insert rows at an older version, then migrate
 * to the end and check how the data was carried over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "database_test.hpp"
#include "platform/crypto/crypto.hpp"
#include "platform/sql/migrate.hpp"
#include "src/lib/migrations.hpp"

namespace kelm::sql {
namespace {

class Schema : public test::DatabaseTest {
  protected:
    // Applies only the first `count` migrations, so a test can stop at an older schema, fill it,
    // and call again with the default to reach version six; ASSERT_TRUE in a void helper returns
    // early and fails the test.
    void migrate(std::size_t count = 6) {
        auto run = apply_migrations(*db_, std::span(list_).first(count));
        ASSERT_TRUE(run) << run.error();
    }
    void run(std::string_view sql) {
        auto ran = db_->run_script(sql);
        ASSERT_TRUE(ran) << ran.error();
    }
    // Each row's columns joined with "|", rows with ",".
    std::string rows(std::string_view sql) {
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions
        // returning void.
        auto statement = db_->prepare_one(sql);
        EXPECT_TRUE(statement) << statement.error();
        std::string out;
        // Stepping stops at the first result other than SQLITE_ROW; for example rows (1,'a') and
        // (2,NULL) read as "1|a,2|NULL".
        while (statement->step() == SQLITE_ROW) {
            if (!out.empty()) out += ',';
            for (int i = 0; i < sqlite3_column_count(statement->get()); ++i) {
                if (i) out += '|';
                auto* text = sqlite3_column_text(statement->get(), i);
                // Numbers come back as their decimal text; only SQL NULL gives a null pointer,
                // spelled out as "NULL".
                out += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
        }
        return out;
    }

    // gtest builds a new fixture for each test, so every test starts from its own copy of the
    // list.
    std::vector<Migration> list_ = lib::migrations();
};

TEST_F(Schema, SixMigrationsInVersionOrder) {
    ASSERT_EQ(list_.size(), 6u);
    const char* names[] = {"init",          "v2_status_description_cad", "v3_job_type",
                           "v4_deleted_at", "v5_address_locations",      "v6_rejected_at"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(list_[i].version, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(list_[i].description, names[i]);
    }
}

// Databases in use record these SHA-384 digests of the migrations' text in
// the bridge's bookkeeping: a changed byte, whitespace included, would make
// each of them disagree with the list that migrated it.
TEST_F(Schema, TheTextsHashToTheChecksumsThatDatabasesRecord) {
    // Each digest in two halves.
    const char* recorded[] = {
        "16eb592745ead911c9e31138c9d37aaf4da5d7bb5d86015a"
        "f833bbef82baef6dc7a785c9db18e4e69095483bcee64ed9",
        "a8f7fd49b2276c7bb719946d18cc2c88431a6b98e6d2564b"
        "e528226a5aa270b77faa801cfa396805352a1bba9740a5fb",
        "c539003f0716cbe11ae4d74d2d478e1740325aaa1b5b360a"
        "6a12f2ade0485e681cc50b8e69ceae09050462756c7cf988",
        "b9ed916ea6213dcefcdc6f7a1facd4b85c2991ff5833c4d1"
        "3573c5ac6f68a0744147374b9222cde713f40a93ba3074c9",
        "2b474142c996ac31cd51522d39c26fda407e2c47305627fa"
        "e0f264d60670d284086d726f90c029e3a604a639f12aa0f8",
        "fe38c7945f850c1d6f7cbd121b905e18b33f51b8f6fa6dd6"
        "0cbcf3b20f24138bc5fd1809d3ffd27909e472b6fe365c17",
    };
    // Equal sizes are checked first, so recorded[i] is never read past its end.
    ASSERT_EQ(list_.size(), std::size(recorded));
    for (std::size_t i = 0; i < list_.size(); ++i) {
        std::string hex;
        for (std::uint8_t byte : crypto::sha384(list_[i].sql)) {
            char two[3];
            // Each byte becomes two lowercase hex digits, plus the terminator in the three-char
            // buffer; byte 10 gives "0a".
            std::snprintf(two, sizeof two, "%02x", byte);
            hex += two;
        }
        EXPECT_EQ(hex, recorded[i]) << "version " << list_[i].version;
    }
}

TEST_F(Schema, TheFinalTablesHoldTheirColumnsInOrder) {
    migrate();
    struct Table {
        const char* name;
        const char* columns;
    };
    const Table tables[] = {
        {"applications",
         "id,company,role,status,location,source,url,description,salary_min,salary_max,"
         "salary_currency,applied_date,position,archived_at,created_at,updated_at,job_type,"
         "deleted_at,address_used,rejected_at"},
        {"tags", "id,name,color"},
        {"application_tags", "application_id,tag_id"},
        {"notes", "id,application_id,body,created_at"},
        {"documents", "id,application_id,kind,original_filename,stored_path,size_bytes,created_at"},
        {"locations", "id,name,color"},
        {"application_locations", "application_id,location_id"},
    };
    for (const auto& t : tables) {
        EXPECT_EQ(rows(std::string("SELECT name FROM pragma_table_info('") + t.name + "')"),
                  t.columns)
            << t.name;
    }
    // `sql IS NOT NULL` leaves out the automatic indexes SQLite makes for PRIMARY KEY and UNIQUE
    // constraints, which have no SQL text.
    EXPECT_EQ(rows("SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL ORDER "
                   "BY name"),
              "idx_applications_archived,idx_applications_deleted,idx_applications_status,"
              "idx_documents_application,idx_notes_application,uq_documents_one_per_kind");
    EXPECT_EQ(rows("SELECT count(*) FROM sqlite_master WHERE type IN ('trigger', 'view')"), "0");

    // Only the three required columns are given, so the next query sees the defaults of the rest.
    run("INSERT INTO applications (company, role, status) VALUES ('A', 'R', 'ghosted')");
    // GLOB gives 1 when created_at has the form 2024-01-31T12:00:00.000Z, so "CAD|0|1" means the
    // default currency, position 0 and a millisecond UTC timestamp.
    EXPECT_EQ(rows("SELECT salary_currency, position, created_at GLOB "
                   "'[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]T[0-9][0-9]:[0-9][0-9]:[0-9][0-9].["
                   "0-9][0-9][0-9]Z' "
                   "FROM applications"),
              "CAD|0|1");
}

TEST_F(Schema, RowsOfTheFirstVersionSurviveTheRebuild) {
    // Rows are written in the version-1 schema, using the statuses that version accepts.
    migrate(1);
    run("INSERT INTO applications (id, company, role, status) VALUES "
        "(1, 'A', 'R', 'phone'), (2, 'B', 'R', 'onsite'), (3, 'C', 'R', 'offer'), (4, 'D', 'R', "
        "'applied');"
        "INSERT INTO tags (id, name) VALUES (7, 't');"
        "INSERT INTO application_tags VALUES (1, 7), (3, 7);"
        "INSERT INTO notes (id, application_id, body) VALUES (11, 1, 'n'), (12, 3, 'm');"
        "INSERT INTO documents (id, application_id, kind, original_filename, stored_path, "
        "size_bytes) "
        "VALUES (21, 1, 'resume', 'cv.pdf', '1/x_cv.pdf', 10), (22, 2, 'other', 'a', '2/y_a', 1)");
    migrate();
    // Carried-over rows get USD, unlike the CAD default of new rows, and their old statuses are
    // renamed.
    EXPECT_EQ(rows("SELECT id, status, salary_currency FROM applications ORDER BY id"),
              "1|initial_screening|USD,2|in_interviews|USD,3|accepted|USD,4|applied|USD");
    EXPECT_EQ(rows("SELECT * FROM application_tags ORDER BY 1"), "1|7,3|7");
    EXPECT_EQ(rows("SELECT id, application_id FROM notes ORDER BY id"), "11|1,12|3");
    EXPECT_EQ(rows("SELECT id, application_id, kind FROM documents ORDER BY id"),
              "21|1|resume,22|2|other");
    // The links bind to the rebuilt table, and ids are not reused.
    run("DELETE FROM applications WHERE id = 4; DELETE FROM applications WHERE id = 1;"
        "INSERT INTO applications (company, role, status) VALUES ('E', 'R', 'applied')");
    EXPECT_EQ(rows("SELECT count(*) FROM notes WHERE application_id = 1"), "0");
    EXPECT_EQ(rows("SELECT count(*) FROM documents WHERE application_id = 1"), "0");
    // Once ids 4 and 1 are gone, only 2 and 3 remain, so reusing ids would give the new row 4; the
    // expected 5 shows the sequence continues.
    EXPECT_EQ(rows("SELECT max(id) FROM applications"), "5");
}

TEST_F(Schema, LegacyLocationsBecomeOneLocationPerNameIgnoringCase) {
    // At version four the free-text location column exists, but the locations table does not yet.
    migrate(4);
    run("INSERT INTO applications (id, company, role, status, location) VALUES "
        "(1, 'A', 'R', 'applied', 'Remote'), (2, 'B', 'R', 'applied', 'remote'), "
        "(3, 'C', 'R', 'applied', ''), (4, 'D', 'R', 'applied', NULL)");
    migrate();
    // 'Remote' and 'remote' merge into one location, while '' and NULL make none; lower() is used
    // because the test does not fix which spelling is kept.
    EXPECT_EQ(rows("SELECT id, lower(name), color FROM locations"), "1|remote|slate");
    EXPECT_EQ(rows("SELECT * FROM application_locations ORDER BY 1"), "1|1,2|1");
}

}  // namespace
}  // namespace kelm::sql
