// Remote control of the window by WebKitWebDriver, when the program is
// started with "--automation".
#pragma once

#include <webkit2/webkit2.h>

#include "platform/shell/context.hpp"

namespace kelm::shell::webkit {

inline constexpr const char* automation_flag = "--automation";

// Allows automation on the context. A session gets the program's name and
// version (so a client asks for browserName "Kelm") and drives `*view`,
// which must have been created controlled by automation; until it is set,
// a session that asks for it waits.
void allow_automation(WebKitWebContext* web, const PackageDescription& package,
                      WebKitWebView* const* view);

}  // namespace kelm::shell::webkit
