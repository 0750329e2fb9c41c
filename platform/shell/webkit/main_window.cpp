/*
 * Builds the program's top-level GTK windows, each holding one web view, and keeps a process-wide
 * map from window label to window. open_window applies the theme, makes the view with its own
 * content manager, installs the IPC entry point and the navigation policy, then sizes, decorates,
 * registers and optionally shows the window. load_page runs later, so the content filter is added
 * before the first request is made. The destroy handler removes the label from the map and quits
 * the GTK loop once the map is empty, and window_of reads the same map.
 */
#include "main_window.hpp"

#include <map>
#include <string>

#include "ipc_bridge.hpp"
#include "navigation_policy.hpp"
#include "platform/shell/origin.hpp"

namespace kelm::shell::webkit {

namespace {

// A function-local static, made on first use and shared by open_window, the destroy handler and
// window_of. std::less<> lets window_of look up by string_view without building a string.
std::map<std::string, GtkWindow*, std::less<>>& windows() {
    static std::map<std::string, GtkWindow*, std::less<>> open;
    return open;
}

void set_icon(GtkWindow* window, const Image& icon) {
    // Each pixel needs four RGBA bytes, so a 16×16 icon must bring exactly 1024 bytes. The width
    // test also turns away an empty image, whose size check would pass as 0 == 0.
    if (icon.rgba.size() != std::size_t{icon.width} * icon.height * 4 || icon.width == 0) return;
    // The pixbuf only refers to the context's constant bytes.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
        static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
    // The window takes its own reference to the pixbuf, so dropping ours right after leaves the
    // window holding it.
    gtk_window_set_icon(window, pixbuf);
    g_object_unref(pixbuf);
}

void apply_theme(const std::optional<Theme>& theme) {
    if (!theme) return;
    // These are the process-wide default settings, so every window's theme applies to all of them
    // and the last window opened decides.
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *theme == Theme::Dark ? TRUE : FALSE, nullptr);
}

WebKitWebView* make_view(WebKitWebContext* web, WebKitUserContentManager* content,
                         const WindowConfig& config, bool automated) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_javascript(settings, config.javascript_enabled);
    webkit_settings_set_enable_developer_extras(settings, config.devtools.value_or(false));
    // The web context, the content manager and the automation flag are construct-only properties
    // of the view, so they must be given here rather than set afterwards.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", web, "settings", settings, "user-content-manager",
        content, "is-controlled-by-automation", automated ? TRUE : FALSE, nullptr));
    // The view keeps its own reference to the settings.
    g_object_unref(settings);
    return view;
}

void size_window(GtkWindow* window, const WindowConfig& config) {
    gtk_window_set_default_size(window, static_cast<int>(config.width),
                                static_cast<int>(config.height));
    if (config.min_width || config.min_height) {
        // -1 leaves a dimension unconstrained, so a min_width of 400 with no min_height requests
        // 400 × -1.
        gtk_widget_set_size_request(GTK_WIDGET(window),
                                    static_cast<int>(config.min_width.value_or(-1)),
                                    static_cast<int>(config.min_height.value_or(-1)));
    }
    if (config.max_width || config.max_height) {
        GdkGeometry hints{};
        // A missing maximum becomes G_MAXSHORT, which in practice sets no limit on that side.
        hints.max_width = static_cast<int>(config.max_width.value_or(G_MAXSHORT));
        hints.max_height = static_cast<int>(config.max_height.value_or(G_MAXSHORT));
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MAX_SIZE);
    }
    gtk_window_set_resizable(window, config.resizable);
    if (config.maximized) gtk_window_maximize(window);
    if (config.fullscreen) gtk_window_fullscreen(window);
}

}  // namespace

WebWindow open_window(const AppHandle& app, WebKitWebContext* web, const WindowConfig& config,
                      bool automated) {
    apply_theme(config.theme);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    WebKitWebView* view = make_view(web, content, config, automated);
    // The entry point must be installed in the content manager before the page loads. The view was
    // built with this manager and keeps it, so the unref that follows drops only this function's
    // reference.
    install_ipc(content, view, app);
    g_object_unref(content);
    keep_navigation_on_own_origins(view, app);

    auto* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(window, config.title.c_str());
    size_window(window, config);
    gtk_window_set_decorated(window, config.decorations);
    set_icon(window, app.context().default_window_icon);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

    // A second window with the same label replaces the first one's entry.
    windows().insert_or_assign(config.label, window);
    // A heap copy of the label, owned by the signal closure. The destroy-notify lambda deletes it
    // when the handler goes away with the window.
    auto* label = new std::string(config.label);
    g_signal_connect_data(
        window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer data) {
            windows().erase(*static_cast<std::string*>(data));
            // Closing the last registered window ends gtk_main.
            if (windows().empty()) gtk_main_quit();
        }),
        label, [](gpointer p, GClosure*) { delete static_cast<std::string*>(p); }, GConnectFlags{});
    // window.close() from the page, or the automation session ending.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);

    // A window that is not visible is still created and still registered, so it keeps the loop
    // alive.
    if (config.visible) gtk_widget_show_all(GTK_WIDGET(window));
    return {window, view, config.url};
}

void load_page(const WebWindow& window, WebKitUserContentFilter* rules) {
    webkit_user_content_manager_add_filter(webkit_web_view_get_user_content_manager(window.view),
                                           rules);
    // The page path is joined to the origin with one slash; a url of "index.html" becomes
    // app_origin + "/index.html".
    std::string uri = std::string(app_origin) + "/" + window.url;
    webkit_web_view_load_uri(window.view, uri.c_str());
}

GtkWindow* window_of(std::string_view label) {
    auto it = windows().find(label);
    return it == windows().end() ? nullptr : it->second;
}

}  // namespace kelm::shell::webkit
