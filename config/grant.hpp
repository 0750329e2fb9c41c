// The capability grant: the platform commands the page may call.
#pragma once

#include "platform/shell/gate.hpp"

namespace kelm::config {

shell::GrantedCapability granted_capability();

}  // namespace kelm::config
