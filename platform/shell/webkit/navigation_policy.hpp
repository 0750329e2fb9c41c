// Where the web view's frames may go.
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell/app_handle.hpp"

namespace kelm::shell::webkit {

// Keeps every frame on the program's own origins (the application origin
// and each custom scheme's) and the top frame on exactly the application
// origin, so the window always shows the program; no page opens a window.
void keep_navigation_on_own_origins(WebKitWebView* view, const AppHandle& app);

}  // namespace kelm::shell::webkit
