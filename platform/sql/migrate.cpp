/*
 * Applies a list of migrations to one SQLite connection, each in its own immediate transaction,
 * and records each applied one in a bookkeeping table and in `user_version`. `apply_migrations`
 * reads `user_version` and the versions recorded as successful, sorts the list by version, and
 * turns foreign keys off. It then applies, in order, every migration above `user_version` that is
 * not recorded, and stops at the first failure, whose transaction is rolled back. Afterwards
 * `user_version` is raised over any run of versions recorded as applied, and foreign keys are
 * turned back on. It must be called outside a transaction.
 */
#include "migrate.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <set>
#include <vector>

#include "platform/crypto/crypto.hpp"
#include "platform/text/text.hpp"

namespace kelm::sql {

namespace {

// Run inside every migration's transaction, so a first migration that fails takes the table's
// creation back with it.
const std::string create_bookkeeping = text::fill(
    "CREATE TABLE IF NOT EXISTS {} (\n"
    "    version BIGINT PRIMARY KEY,\n"
    "    description TEXT NOT NULL,\n"
    "    installed_on TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
    "    success BOOLEAN NOT NULL,\n"
    "    checksum BLOB NOT NULL,\n"
    "    execution_time BIGINT NOT NULL\n"
    ")",
    bookkeeping_table);

// Steps an insert or update once; anything but SQLITE_DONE, a row included, is told as the
// connection's last failure.
Result<void> run(Connection& connection, sqlite3_stmt* stmt) {
    if (sqlite3_step(stmt) != SQLITE_DONE) return std::unexpected(connection.error());
    return {};
}

// The versions the bookkeeping table records as applied; none when the
// runner never touched this database.
Result<std::set<std::int64_t>> recorded_versions(Connection& connection) {
    auto exists =
        connection.prepare_one("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
    if (!exists) return std::unexpected(exists.error());
    sqlite3_bind_text(exists->get(), 1, bookkeeping_table.data(),
                      static_cast<int>(bookkeeping_table.size()), SQLITE_STATIC);
    int rc = exists->step();
    // No bookkeeping table means no version recorded, so `user_version` alone decides what is
    // applied.
    if (rc == SQLITE_DONE) return std::set<std::int64_t>{};
    if (rc != SQLITE_ROW) return std::unexpected(connection.error());

    auto rows = connection.prepare_one(
        text::fill("SELECT version FROM {} WHERE success", bookkeeping_table));
    if (!rows) return std::unexpected(rows.error());
    std::set<std::int64_t> versions;
    while ((rc = rows->step()) == SQLITE_ROW) versions.insert(sqlite3_column_int64(rows->get(), 0));
    if (rc != SQLITE_DONE) return std::unexpected(connection.error());
    return versions;
}

Result<void> check_foreign_keys(Connection& connection) {
    auto check = connection.prepare_one("PRAGMA foreign_key_check");
    if (!check) return std::unexpected(check.error());
    // Each row is one violation; only the first is told, from the columns table (0), rowid (1) and
    // referenced table (2).
    int rc = check->step();
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return std::unexpected(connection.error());
    auto column = [&](int i) {
        auto* t = reinterpret_cast<const char*>(sqlite3_column_text(check->get(), i));
        return std::string(t ? t : "");
    };
    return std::unexpected(
        text::fill("foreign key check failed: row {} of {} refers to a missing row of {}",
                   column(1), column(0), column(2)));
}

// The row starts unsuccessful with an execution time of -1, and `record_success` marks it done in
// the same transaction. REPLACE overwrites a row already holding that version. The checksum is the
// SHA-384 of the migration's SQL.
Result<void> record_start(Connection& connection, const Migration& m) {
    auto insert = connection.prepare_one(text::fill(
        "INSERT OR REPLACE INTO {} (version, description, success, checksum, execution_time) "
        "VALUES (?, ?, FALSE, ?, -1)",
        bookkeeping_table));
    if (!insert) return std::unexpected(insert.error());
    auto checksum = crypto::sha384(m.sql);
    sqlite3_bind_int64(insert->get(), 1, m.version);
    sqlite3_bind_text64(insert->get(), 2, m.description.data(), m.description.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
    sqlite3_bind_blob(insert->get(), 3, checksum.data(), static_cast<int>(checksum.size()),
                      SQLITE_STATIC);
    return run(connection, insert->get());
}

Result<void> record_success(Connection& connection, const Migration& m,
                            std::chrono::nanoseconds took) {
    auto update = connection.prepare_one(text::fill(
        "UPDATE {} SET success = TRUE, execution_time = ? WHERE version = ?", bookkeeping_table));
    if (!update) return std::unexpected(update.error());
    sqlite3_bind_int64(update->get(), 1, static_cast<std::int64_t>(took.count()));
    sqlite3_bind_int64(update->get(), 2, m.version);
    return run(connection, update->get());
}

Result<void> set_user_version(Connection& connection, std::int64_t version) {
    return connection.run_script(text::fill("PRAGMA user_version = {}", version));
}

Result<void> apply_in_transaction(Connection& connection, const Migration& m) {
    // Foreign keys are off while this runs, so their check comes last, before the commit, and a
    // violation rolls back the whole migration.
    auto steps = [&]() -> Result<void> {
        if (auto ok = connection.run_script(create_bookkeeping); !ok) return ok;
        if (auto ok = record_start(connection, m); !ok) return ok;
        auto start = std::chrono::steady_clock::now();
        if (auto ok = connection.run_script(m.sql); !ok) return ok;
        auto took = std::chrono::steady_clock::now() - start;
        if (auto ok = record_success(connection, m, took); !ok) return ok;
        if (auto ok = set_user_version(connection, m.version); !ok) return ok;
        return check_foreign_keys(connection);
    };
    // IMMEDIATE takes the write lock at once, so no other connection writes between the
    // bookkeeping and the commit.
    if (auto begun = connection.run_script("BEGIN IMMEDIATE"); !begun) return begun;
    auto applied = steps();
    if (applied) applied = connection.run_script("COMMIT");
    // Rolls back only while a transaction is still open: a failed COMMIT, or a migration's own
    // SQL, may already have ended it.
    if (!applied && connection.in_transaction()) (void)connection.run_script("ROLLBACK");
    return applied;
}

// The highest version up to which every listed migration counts as applied.
std::int64_t highest_contiguous(std::span<const Migration> sorted, std::int64_t user_version,
                                const std::set<std::int64_t>& applied) {
    // Example: `user_version` 2, sorted versions 1, 3, 4, 6 and applied {3, 4}: 1 is skipped, 3
    // and 4 are taken, and 6 stops the run, giving 4.
    std::int64_t highest = user_version;
    for (const Migration& m : sorted) {
        if (m.version <= user_version) continue;
        if (!applied.contains(m.version)) break;
        highest = m.version;
    }
    return highest;
}

}  // namespace

Result<void> apply_migrations(Connection& connection, std::span<const Migration> migrations) {
    // SQLite ignores a change of `foreign_keys` inside a transaction, so it could not be turned
    // off here.
    if (connection.in_transaction())
        return std::unexpected("migrations cannot run inside a transaction");
    auto user_version = connection.query_int("PRAGMA user_version");
    if (!user_version) return std::unexpected(user_version.error());
    auto applied = recorded_versions(connection);
    if (!applied) return std::unexpected(applied.error());

    std::vector<Migration> sorted(migrations.begin(), migrations.end());
    // Equal versions keep their list order; the second of them is skipped, since each applied
    // version joins the set.
    std::ranges::stable_sort(sorted, {}, &Migration::version);

    Result<void> outcome;
    // Off, so a migration may rebuild tables that others refer to; each migration's own check
    // stands in for enforcement.
    if (auto off = connection.run_script("PRAGMA foreign_keys = OFF"); !off) return off;
    for (const Migration& m : sorted) {
        if (m.version <= *user_version || applied->contains(m.version)) continue;
        if (auto ok = apply_in_transaction(connection, m); !ok) {
            outcome = std::unexpected(
                text::fill("migration {} ({}) failed: {}", m.version, m.description, ok.error()));
            break;
        }
        applied->insert(m.version);
    }
    // Read again because each migration sets `user_version`; this runs after a failure too, so
    // that what did apply is counted.
    auto now = connection.query_int("PRAGMA user_version");
    if (outcome && !now) outcome = std::unexpected(now.error());
    if (now) {
        std::int64_t highest = highest_contiguous(sorted, *now, *applied);
        if (highest > *now) {
            // Later failures replace only a success, so the first error is the one returned.
            if (auto raised = set_user_version(connection, highest); outcome && !raised)
                outcome = raised;
        }
    }
    if (auto on = connection.run_script("PRAGMA foreign_keys = ON"); outcome && !on) outcome = on;
    return outcome;
}

}  // namespace kelm::sql
