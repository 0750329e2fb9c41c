// The page's one way into the shell: window.__KELM_IPC__.invoke(cmd, args).
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell/app_handle.hpp"

namespace kelm::shell::webkit {

// Places the entry point into the top frame of the application's own pages
// (before any page script runs) and routes its calls to `app.dispatch`.
//
// The message handler lives in a script world of its own, which only the
// shell's script in the top frame enters: no script of the page, of another
// frame or of a shown document can reach it, so no secret is needed. The
// entry point in the page's world hands each call to that script through
// events on the top document, which no frame of another origin can reach.
// A call still counts as local only while the view's top-level document is
// on the application origin.
void install_ipc(WebKitUserContentManager* content, WebKitWebView* view, const AppHandle& app);

}  // namespace kelm::shell::webkit
