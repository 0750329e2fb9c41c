// The page's one way into the shell: window.__KELM_IPC__.invoke(cmd, args).
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell/app_handle.hpp"

namespace kelm::shell::webkit {

// The origin every page of the program is served from.
inline constexpr const char* app_origin = "kelm://localhost";

// Places the entry point into the top frame of the application's own pages
// (before any page script runs) and routes its calls to `app.dispatch`.
//
// The message handler exists in every frame and its signal names no sender,
// so a call counts as local only when the view's top-level document is on
// the application origin and the message carries this run's secret token,
// which only the placed script knows. Every other call reaches the gate as
// coming from a remote page, and the gate refuses it.
void install_ipc(WebKitUserContentManager* content, WebKitWebView* view, const AppHandle& app);

}  // namespace kelm::shell::webkit
