// Copying a database file that other connections may be writing to.
#pragma once

#include "connection.hpp"

namespace kelm::sql {

// Copies the database `from` as one consistent snapshot through SQLite's
// online backup into a new file beside `to`, then renames it over `to`, so
// that `to` is the whole copy or what it was, on the disk with its folder
// entry. A file that is no SQLite database is copied as it is, the same way.
// A database at `to` is first brought to need no companion (a hot journal
// rolled back, a write-ahead log checkpointed), which then goes with it.
// Where `to` is open and the system refuses to replace it (Windows), the
// snapshot is copied into it through SQLite, as whole. Failures of the system
// beneath SQLite are told in the system's text.
Result<void> copy_database(const fs::Path& from, const fs::Path& to);

}  // namespace kelm::sql
