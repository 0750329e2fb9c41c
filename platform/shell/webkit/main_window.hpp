// A window holding one web view, made from the context's window settings.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "platform/shell/app_handle.hpp"
#include "platform/shell/context.hpp"

namespace kelm::shell::webkit {

struct WebWindow {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::string url;  // of its page, on the application origin
};

// Creates the window and shows it, with nothing loaded yet. Closing it ends
// the loop.
WebWindow open_window(const AppHandle& app, WebKitWebContext* web, const WindowConfig& config,
                      bool automated);

// Holds the window's view to the content rules, then starts loading its page
// from the application scheme.
void load_page(const WebWindow& window, WebKitUserContentFilter* rules);

// The window of the label, for dialogs that need a parent; nullptr when none.
GtkWindow* window_of(std::string_view label);

}  // namespace kelm::shell::webkit
