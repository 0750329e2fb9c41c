// The packaged context: everything fixed when the program is built.
#pragma once

#include "platform/shell/context.hpp"

namespace kelm::config {

// The table of the embedded user-interface files (generated).
shell::AssetTable embedded_assets();

// Builds the context from constants alone: it reads no file, takes no lock
// and has no failure result.
shell::Context generated_context(shell::AssetTable assets);

// The body of the context thread.
shell::Context context_thread_body(shell::AssetTable assets);

using ContextBody = shell::Context (*)(shell::AssetTable);

// Runs `body` on a thread of its own with an 8 MiB stack and waits for it.
// A thread that cannot be started is a fatal stop; a body that stops ends
// the process at once with the fatal exit status.
shell::Context build_context_on_thread(shell::AssetTable assets,
                                       ContextBody body = context_thread_body);

}  // namespace kelm::config
