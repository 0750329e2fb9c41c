#pragma once

#include "platform/shell/invoke.hpp"

namespace kelm::lib {

// Takes every host command of the table; declines any other name.
bool command_dispatcher(shell::Invoke& invoke);

}  // namespace kelm::lib
