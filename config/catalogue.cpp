#include "catalogue.hpp"

#include <initializer_list>
#include <string_view>

namespace kelm::config {

namespace {

using shell::Json;
using shell::Permission;
using shell::PermissionGroup;

struct GroupCommands {
    std::string_view group;
    // Allowed by the group's default set, in the set's order.
    std::initializer_list<std::string_view> defaults;
    // Listed by the catalogue but outside the default set.
    std::initializer_list<std::string_view> others;
};

// The catalogue's commands as far as the grant and its refusals need them.
const GroupCommands groups[] = {
    {"core:app",
     {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
      "supports_multiple_windows", "shell_version", "version"},
     {}},
    {"core:event", {"emit", "emit_to", "listen", "unlisten"}, {}},
    {"core:image", {"from_bytes", "from_path", "new", "rgba", "size"}, {}},
    {"core:menu",
     {"append",
      "create_default",
      "get",
      "insert",
      "is_checked",
      "is_enabled",
      "items",
      "new",
      "popup",
      "prepend",
      "remove",
      "remove_at",
      "set_accelerator",
      "set_as_app_menu",
      "set_as_help_menu_for_nsapp",
      "set_as_window_menu",
      "set_as_windows_menu_for_nsapp",
      "set_checked",
      "set_enabled",
      "set_icon",
      "set_text",
      "text"},
     {}},
    {"core:path",
     {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
      "resolve_directory"},
     {}},
    {"core:resources", {"close"}, {}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
      "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path",
      "set_title", "set_tooltip", "set_visible"},
     {}},
    {"core:webview",
     {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"},
     {}},
    {"core:window",
     {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
      "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
      "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
      "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
      "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
      "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
      "scale_factor",       "scene_identifier",   "theme",           "title"},
     {"close", "set_title", "start_dragging"}},
    {"dialog", {"message", "save", "open"}, {}},
    {"opener", {"open_url", "reveal_item_in_dir"}, {"open_path"}},
    {"sql", {"close", "load", "select"}, {"execute"}},
};

// The sets that the default set of "core" joins, in its order.
constexpr std::string_view core_default_sets[] = {
    "core:path:default",      "core:event:default", "core:window:default",
    "core:webview:default",   "core:app:default",   "core:image:default",
    "core:resources:default", "core:menu:default",  "core:tray:default",
};

// "set_icon_as_template" has the pair "allow-set-icon-as-template" and
// "deny-set-icon-as-template".
std::string permission_name(std::string_view command) {
    std::string name(command);
    for (char& c : name) {
        if (c == '_') c = '-';
    }
    return name;
}

void add(PermissionGroup& group, Permission permission) {
    std::string identifier = permission.identifier;
    group.permissions.emplace(std::move(identifier), std::move(permission));
}

// Adds the pair for `command` under the name of `alias`, which is the
// command's own name unless the catalogue calls it differently.
void add_pair(PermissionGroup& group, std::string_view alias, std::string_view command) {
    std::string name = permission_name(alias);
    add(group, {"allow-" + name, {std::string(command)}, {}, std::nullopt, std::nullopt});
    add(group, {"deny-" + name, {}, {std::string(command)}, std::nullopt, std::nullopt});
}

PermissionGroup group_of(const GroupCommands& commands) {
    PermissionGroup group;
    group.default_set.identifier = "default";
    for (std::string_view command : commands.defaults) {
        add_pair(group, command, command);
        group.default_set.permissions.push_back("allow-" + permission_name(command));
    }
    for (std::string_view command : commands.others) add_pair(group, command, command);
    return group;
}

}  // namespace

shell::PermissionCatalogue permission_catalogue() {
    shell::PermissionCatalogue catalogue;
    for (const GroupCommands& commands : groups)
        catalogue.emplace(commands.group, group_of(commands));

    PermissionGroup& core = catalogue["core"];
    core.default_set.identifier = "default";
    core.default_set.permissions.assign(std::begin(core_default_sets), std::end(core_default_sets));

    // The dialog's questions are messages with other buttons.
    PermissionGroup& dialog = catalogue["dialog"];
    add_pair(dialog, "ask", "message");
    add_pair(dialog, "confirm", "message");

    // The addresses that every opener command may open, as a permission
    // that names no command.
    PermissionGroup& opener = catalogue["opener"];
    std::vector<Json> urls;
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"})
        urls.push_back(Json::object({{"url", url}}));
    add(opener, {"allow-default-urls", {}, {}, std::move(urls), std::nullopt});
    opener.default_set.permissions.push_back("allow-default-urls");
    return catalogue;
}

}  // namespace kelm::config
