#pragma once

#include <vector>

#include "platform/sql/sql.hpp"

namespace kelm::lib {

// The schema migrations of `jobs.db`, in ascending version order: generated
// from src/lib/migrations, one file per migration, which the page's copy is
// generated from too.
std::vector<sql::Migration> migrations();

}  // namespace kelm::lib
