#include "command_table.hpp"

namespace kelm::lib {

std::span<const CommandSpec> backup_commands() { return {}; }

}  // namespace kelm::lib
