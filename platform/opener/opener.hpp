// The `opener` plugin.
#pragma once

#include <memory>

#include "platform/shell/plugin.hpp"

namespace kelm::opener {

std::unique_ptr<shell::Plugin> init();

}  // namespace kelm::opener
