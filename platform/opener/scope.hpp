// The opener's reading of the scopes that the gate hands a command.
#pragma once

#include <string_view>

#include "platform/shell/invoke.hpp"

namespace kelm::opener {

// Whether the scopes admit `target`, matched against the patterns stored
// under `field` ("url" or "path") of their entries: a matching deny entry
// refuses, then one matching allow entry admits. Entries without the field
// do not take part. URLs are compared unchanged, letter case counting.
bool admits(const shell::CallScopes& scopes, std::string_view field, std::string_view target);

}  // namespace kelm::opener
