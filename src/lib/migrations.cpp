#include "migrations.hpp"

namespace kelm::lib {

std::vector<sql::Migration> migrations() { return {}; }

}  // namespace kelm::lib
