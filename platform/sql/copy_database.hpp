// Copying a database file that other connections may be writing to.
#pragma once

#include "connection.hpp"

namespace kelm::sql {

// Copies the database `from` into `to` as one consistent snapshot through
// SQLite's online backup, replacing what `to` held. A file that is no SQLite
// database is copied as it is.
Result<void> copy_database(const fs::Path& from, const fs::Path& to);

}  // namespace kelm::sql
