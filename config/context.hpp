// The packaged context: everything fixed when the program is built.
#pragma once

#include "platform/shell/context.hpp"

namespace kelm::config {

// The table of the embedded user-interface files.
shell::AssetTable embedded_assets();

shell::Context generated_context(shell::AssetTable assets);

// The body of the context thread.
shell::Context context_thread_body(shell::AssetTable assets);

}  // namespace kelm::config
