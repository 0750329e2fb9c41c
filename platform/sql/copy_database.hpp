// Copying a database file that other connections may be writing to.
#pragma once

#include "connection.hpp"

namespace kelm::sql {

// Copies the database `from` as one consistent snapshot through SQLite's
// online backup into a new file beside `to`, then renames it over `to`, so
// that `to` is the whole copy or what it was. A file that is no SQLite
// database is copied as it is, the same way. The companions of `to` (its
// write-ahead log, shared-memory index and rollback journal) are removed.
// Where `to` is open and the system refuses to replace it (Windows), the
// snapshot is copied into it through SQLite, as whole.
Result<void> copy_database(const fs::Path& from, const fs::Path& to);

}  // namespace kelm::sql
