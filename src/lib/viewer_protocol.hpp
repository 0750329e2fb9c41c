#pragma once

#include "platform/shell/scheme.hpp"

namespace kelm::lib {

// The `viewerdoc` scheme's handler: answers each request on a thread of its own.
void viewer_protocol_handler(shell::SchemeContext context, shell::SchemeRequest request,
                             shell::SchemeResponder responder);

}  // namespace kelm::lib
