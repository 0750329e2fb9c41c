#include "sql.hpp"

namespace kelm::sql {

namespace {

class SqlPlugin final : public shell::Plugin {
public:
    explicit SqlPlugin(std::map<std::string, std::vector<Migration>> migrations)
        : migrations_(std::move(migrations)) {}
    std::string name() const override { return "sql"; }
    bool invoke(shell::Invoke&) override { return false; }

private:
    std::map<std::string, std::vector<Migration>> migrations_;
};

}  // namespace

Builder& Builder::add_migrations(std::string connection_string, std::vector<Migration> migrations) {
    migrations_.insert_or_assign(std::move(connection_string), std::move(migrations));
    return *this;
}

std::unique_ptr<shell::Plugin> Builder::build() {
    return std::make_unique<SqlPlugin>(std::move(migrations_));
}

}  // namespace kelm::sql
