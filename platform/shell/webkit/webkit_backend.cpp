// The window backend: GTK 3 and WebKitGTK. One window per created window
// setting, its page served from the application scheme.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

#include "automation.hpp"
#include "content_rules.hpp"
#include "main_window.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/origin.hpp"
#include "platform/shell/panic.hpp"
#include "scheme_bridge.hpp"
#include "window_thread.hpp"

namespace kelm::shell {

namespace {

// The web view keeps its own data (the page's local storage) in the local
// application-data folder named after the identifier.
WebKitWebsiteDataManager* data_manager(const AppHandle& app, bool incognito) {
    if (incognito) return webkit_website_data_manager_new_ephemeral();
    auto folder = app.path().app_local_data_dir();
    if (!folder) fatal("Failed to setup app: " + folder.error());
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    if (error) fatal("Failed to setup app: " + error.message());
    std::string base = folder->string();
    std::string cache = (*folder / "cache").string();
    return WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", base.c_str(),
                     "base-cache-directory", cache.c_str(), nullptr));
}

bool automation_requested() {
    const auto& line = command_line();
    return std::ranges::find(line, webkit::automation_flag) != line.end();
}

class WebKitBackend final : public Backend {
  public:
    int run(App& app) override {
        webkit::adopt_window_thread();
        if (!gtk_init_check(nullptr, nullptr))
            fatal("Failed to setup app: cannot open the display");
        AppHandle handle = app.handle();
        const auto& windows = handle.context().config.app.windows;
        bool automated = automation_requested();

        // One context (and so one web process family) for every window.
        bool incognito =
            std::ranges::any_of(windows, [](const auto& w) { return w.create && w.incognito; });
        WebKitWebsiteDataManager* data = data_manager(handle, incognito);
        WebKitWebContext* web = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        webkit::register_scheme(web, handle, std::string(app_scheme));
        for (const auto& scheme : handle.schemes()) webkit::register_scheme(web, handle, scheme);
        if (automated) webkit::allow_automation(web, handle.context().package, &first_view_);

        // The Ready step: the windows, and once the content rules apply,
        // their pages, then the setup hook and the plugins.
        std::vector<webkit::WebWindow> opened;
        for (const auto& config : windows) {
            if (config.create)
                opened.push_back(webkit::open_window(handle, web, config, automated));
        }
        if (opened.empty()) {
            app.ready();
            return 0;
        }
        webkit::compile_content_rules(handle, [&](WebKitUserContentFilter* rules) {
            for (const auto& window : opened) webkit::load_page(window, rules);
            first_view_ = opened.front().view;  // automation drives the first window
            app.ready();
        });
        gtk_main();
        webkit::rethrow_kept_stop();
        return 0;
    }

  private:
    WebKitWebView* first_view_ = nullptr;
};

}  // namespace

std::unique_ptr<Backend> make_backend() { return std::make_unique<WebKitBackend>(); }

}  // namespace kelm::shell
