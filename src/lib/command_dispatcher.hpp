#pragma once

#include <span>

#include "command_table.hpp"
#include "platform/shell/invoke.hpp"

namespace kelm::lib {

// Takes every host command of the table; declines any other name.
bool command_dispatcher(shell::Invoke& invoke);

// Takes the call when `table` has a row of exactly its name: a window-thread
// command is answered before this returns, a task command is handed to the
// runtime and answered when its task ends. Declines any other name.
bool dispatch_command(std::span<const CommandSpec> table, shell::Invoke& invoke);

}  // namespace kelm::lib
