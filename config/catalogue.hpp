// The shell's standard permissions for the plugins this program carries.
#pragma once

#include "platform/shell/permissions.hpp"

namespace kelm::config {

shell::PermissionCatalogue permission_catalogue();

}  // namespace kelm::config
