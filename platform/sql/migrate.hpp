// The versioned-migration runner: brings one connection's database up to the
// newest migration of a list.
#pragma once

#include <span>
#include <string_view>

#include "connection.hpp"
#include "sql.hpp"

namespace kelm::sql {

// The runner's own record of what it applied, kept in the database itself.
inline constexpr std::string_view bookkeeping_table = "_kelm_migrations";

// Applies, in ascending version order, every migration that neither
// `PRAGMA user_version` nor the bookkeeping table records, each in a
// transaction of its own together with its bookkeeping row and its
// `PRAGMA user_version`. Foreign keys are off on the connection for the run
// and on again after it; a migration after which `PRAGMA foreign_key_check`
// reports a row fails like a failing statement. The first failure rolls its
// migration back and ends the run with a text naming the migration.
Result<void> apply_migrations(Connection& connection, std::span<const Migration> migrations);

}  // namespace kelm::sql
