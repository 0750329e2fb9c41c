#include "grant.hpp"

#include <initializer_list>
#include <string_view>

namespace kelm::config {

namespace {

struct PluginCommands {
    std::string_view plugin;
    std::initializer_list<std::string_view> commands;
};

// Every granted command, by plugin, in key order.
const PluginCommands granted[] = {
    {"app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "shell_version", "version"}},
    {"dialog", {"message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
      "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
      "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
      "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
    {"path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"}},
    {"resources", {"close"}},
    {"sql", {"close", "execute", "load", "select"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"activity_name", "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows", "inner_position", "inner_size", "internal_toggle_maximize",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused",
      "is_fullscreen", "is_maximizable", "is_maximized", "is_minimizable", "is_minimized",
      "is_resizable", "is_visible", "monitor_from_point", "outer_position", "outer_size",
      "primary_monitor", "scale_factor", "scene_identifier", "theme", "title"}},
};

constexpr std::uint64_t open_path_scope = 1;

}  // namespace

shell::GrantedCapability granted_capability() {
    shell::GrantedCapability grant;
    for (const auto& [plugin, commands] : granted) {
        for (std::string_view command : commands) {
            std::string key = "plugin:" + std::string(plugin) + "|" + std::string(command);
            shell::CommandGrant g;
            g.windows = {"main"};
            if (key == "plugin:opener|open_path") g.scope_id = open_path_scope;
            grant.allowed[key].push_back(std::move(g));
        }
    }
    grant.command_scopes[open_path_scope].allow.push_back({{"path", "**"}});
    auto& urls = grant.global_scopes["opener"].allow;
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) urls.push_back({{"url", url}});
    return grant;
}

}  // namespace kelm::config
