#pragma once

#include <vector>

#include "platform/sql/sql.hpp"

namespace kelm::lib {

// The schema migrations of `jobs.db`, in ascending version order.
std::vector<sql::Migration> migrations();

}  // namespace kelm::lib
