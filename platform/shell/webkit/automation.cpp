#include "automation.hpp"

#include <string>

namespace kelm::shell::webkit {

namespace {

struct Target {
    std::string name;
    SemVer version;
    WebKitWebView* const* view;
};

// The view is handed over once its page has been asked for, so that the
// session's first command waits for that page instead of meeting an empty
// view: a session can start while the content rules are still compiling.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
    WebKitWebView* const* view = static_cast<const Target*>(data)->view;
    while (!*view) g_main_context_iteration(nullptr, TRUE);
    return *view;
}

void on_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    const auto* target = static_cast<const Target*>(data);
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, target->name.c_str());
    webkit_application_info_set_version(info, static_cast<guint64>(target->version.major),
                                        static_cast<guint64>(target->version.minor),
                                        static_cast<guint64>(target->version.patch));
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), data);
}

}  // namespace

void allow_automation(WebKitWebContext* web, const PackageDescription& package,
                      WebKitWebView* const* view) {
    webkit_web_context_set_automation_allowed(web, TRUE);
    auto* target = new Target{package.name, package.version, view};
    g_signal_connect_data(
        web, "automation-started", G_CALLBACK(on_started), target,
        [](gpointer p, GClosure*) { delete static_cast<Target*>(p); }, GConnectFlags{});
}

}  // namespace kelm::shell::webkit
