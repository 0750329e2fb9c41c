#include "command_table.hpp"

namespace kelm::lib {

std::span<const CommandSpec> document_commands() { return {}; }

}  // namespace kelm::lib
