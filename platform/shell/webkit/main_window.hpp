// A window holding one web view, made from the context's window settings.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

#include "platform/shell/app_handle.hpp"
#include "platform/shell/context.hpp"

namespace kelm::shell::webkit {

struct WebWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
};

// Creates the window, shows it and starts loading its page from the
// application scheme. Closing it ends the loop.
WebWindow open_window(const AppHandle& app, WebKitWebContext* web, const WindowConfig& config,
                      bool automated);

// The window of the label, for dialogs that need a parent; nullptr when none.
GtkWindow* window_of(std::string_view label);

}  // namespace kelm::shell::webkit
