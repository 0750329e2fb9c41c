// The host command table: every command's name, mode and body. Each body
// reads its parameters in the table's order and answers once.
#pragma once

#include <span>
#include <string_view>

#include "command_args.hpp"

namespace kelm::lib {

enum class Mode { WindowThread, Task };

using CommandBody = shell::Answer (*)(const CommandArgs&);

struct CommandSpec {
    std::string_view name;
    Mode mode;
    CommandBody body;
};

std::span<const CommandSpec> data_dir_commands();
std::span<const CommandSpec> document_commands();
std::span<const CommandSpec> backup_commands();

// The command of exactly this name, or nullptr.
const CommandSpec* find_command(std::string_view name);

}  // namespace kelm::lib
