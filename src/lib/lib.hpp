// The host's entry and start-up.
#pragma once

#include <expected>
#include <string>

#include "platform/shell/app_handle.hpp"

namespace kelm::lib {

// The executable's entry: calls `run`.
void app_main();

// Assembles the application, builds the packaged context on a thread of its
// own, builds the application and enters the event loop. Never returns.
[[noreturn]] void run();

// Registers the current data folder; runs once at the event loop's Ready.
std::expected<void, std::string> setup_hook(const shell::AppHandle& app);

}  // namespace kelm::lib
