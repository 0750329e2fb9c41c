// The rule list that keeps the web view off the network and the file system.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/shell/app_handle.hpp"

namespace kelm::shell::webkit {

// The origin of the engine's own PDF viewer, which shows a PDF document in a
// frame of its own.
inline constexpr const char* pdf_viewer_origin = "webkit-pdfjs-viewer://pdfjs";

// The rules that block every load, in every frame, navigations and
// subresources alike (requests, sockets, workers, beacons), except one on
// the program's own origins (the application origin and each custom
// scheme's) or on the PDF viewer's: the page needs nothing else, and a shown
// document must reach nothing else. The engine compiles them into the web
// view's data folder while the loop runs; `then` gets them on the window
// thread, to load the pages with. The program stops when they cannot be
// compiled.
void compile_content_rules(const AppHandle& app,
                           std::function<void(WebKitUserContentFilter*)> then);

}  // namespace kelm::shell::webkit
