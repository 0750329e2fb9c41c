// The SQL bridge plugin `sql`: connection pools over SQLite for the page,
// with a versioned-migration runner per connection string.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/plugin.hpp"

namespace kelm::sql {

enum class MigrationKind { Up };

struct Migration {
    std::int64_t version = 0;
    std::string description;
    std::string sql;
    MigrationKind kind = MigrationKind::Up;
};

class Builder {
  public:
    // The list runs on the first load of exactly `connection_string`.
    Builder& add_migrations(std::string connection_string, std::vector<Migration> migrations);
    std::unique_ptr<shell::Plugin> build();

  private:
    std::map<std::string, std::vector<Migration>> migrations_;
};

}  // namespace kelm::sql
