// The window backend of a Windows machine without the WebView2 runtime: the
// main window cannot be made, so the program says so in a message box and
// stops, before the setup hook runs. (The WebView2 backend itself needs the
// WebView2 SDK, which this build does not have.)
#include <windows.h>

#include "platform/shell/app.hpp"
#include "platform/shell/panic.hpp"

namespace kelm::shell {

namespace {

constexpr const wchar_t* runtime_missing_text =
    L"The WebView2 runtime cannot be found on this machine, so Kelm cannot open its window.\n\n"
    L"Install the Microsoft Edge WebView2 Runtime from "
    L"https://developer.microsoft.com/microsoft-edge/webview2/ and start Kelm again.";

class MissingWebViewBackend final : public Backend {
  public:
    int run(App&) override {
        ::MessageBoxW(nullptr, runtime_missing_text, L"Kelm", MB_OK | MB_ICONERROR);
        fatal("Failed to setup app: the WebView2 runtime cannot be found");
    }
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<MissingWebViewBackend>(); }

}  // namespace kelm::shell
