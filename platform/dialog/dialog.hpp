// The `dialog` plugin.
#pragma once

#include <memory>

#include "platform/shell/plugin.hpp"

namespace kelm::dialog {

std::unique_ptr<shell::Plugin> init();

}  // namespace kelm::dialog
