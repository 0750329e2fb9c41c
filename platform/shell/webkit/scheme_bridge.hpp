// Custom URI schemes of the web view, answered through the application.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

#include "platform/shell/app_handle.hpp"

namespace kelm::shell::webkit {

// Registers `scheme` on the context so that each of its requests is answered
// by `app.serve_scheme(scheme, ...)`, whose responder may answer later from
// any thread. The scheme is marked secure and CORS-enabled; marking it local
// would stop module scripts.
void register_scheme(WebKitWebContext* context, const AppHandle& app, const std::string& scheme);

}  // namespace kelm::shell::webkit
