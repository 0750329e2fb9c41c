/*
 * Checks the grant built from the permission catalogue and how CommandGate acts on it.
 * granted_capability must allow exactly the granted_keys for the window "main" at a local origin.
 * Only open_path has a command scope, and the opener has a global scope of four URL patterns. The
 * catalogue tests check that each allow permission has a matching deny and that the default sets
 * are ordered. The Gate fixture sends requests through decide and checks which of ToPlugin, ToHost
 * or Refused comes back.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "config/catalogue.hpp"
#include "config/grant.hpp"

namespace kelm::config {
namespace {

using shell::Json;

// The single allow entry of open_path's command scope.
const Json any_path = Json::object({{"path", "**"}});

// The keys the user interface may call, by plugin.
const std::set<std::string> granted_keys = [] {
    // Each command becomes the key "plugin:<plugin>|<command>", for example "plugin:sql|load".
    const std::pair<const char*, std::vector<const char*>> plugins[] = {
        {"app",
         {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
          "supports_multiple_windows", "shell_version", "version"}},
        {"dialog", {"message", "open", "save"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu",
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
          "text"}},
        {"opener", {"open_path", "open_url", "reveal_item_in_dir"}},
        {"path",
         {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
          "resolve_directory"}},
        {"resources", {"close"}},
        {"sql", {"close", "execute", "load", "select"}},
        {"tray",
         {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
          "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
          "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
        {"webview",
         {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window",
         {"activity_name",      "available_monitors", "current_monitor", "cursor_position",
          "get_all_windows",    "inner_position",     "inner_size",      "internal_toggle_maximize",
          "is_always_on_top",   "is_closable",        "is_decorated",    "is_enabled",
          "is_focused",         "is_fullscreen",      "is_maximizable",  "is_maximized",
          "is_minimizable",     "is_minimized",       "is_resizable",    "is_visible",
          "monitor_from_point", "outer_position",     "outer_size",      "primary_monitor",
          "scale_factor",       "scene_identifier",   "theme",           "title"}},
    };
    // The per-plugin counts 8, 3, 4, 5, 22, 3, 8, 1, 4, 12, 4 and 28 add up to the 102 asserted
    // below.
    std::set<std::string> keys;
    for (const auto& [plugin, commands] : plugins) {
        for (const char* command : commands)
            keys.insert(std::string("plugin:") + plugin + "|" + command);
    }
    return keys;
}();

// Each allowed key has exactly one grant, for the window "main", with no webviews and a local
// origin. Only open_path carries a scope id, 1, which indexes command_scopes. No grant is denied,
// and host commands are outside the grant, as the last test relies on.
TEST(Grant, AllowsExactlyTheGrantedKeysForTheMainWindowsLocalPage) {
    shell::GrantedCapability grant = granted_capability();
    ASSERT_EQ(granted_keys.size(), 102u);
    std::set<std::string> keys;
    for (const auto& [key, grants] : grant.allowed) {
        keys.insert(key);
        ASSERT_EQ(grants.size(), 1u) << key;
        const shell::CommandGrant& g = grants.front();
        EXPECT_EQ(g.windows, std::vector<std::string>{"main"}) << key;
        EXPECT_TRUE(g.webviews.empty()) << key;
        EXPECT_EQ(g.origin, shell::Origin::Kind::Local) << key;
        EXPECT_EQ(g.scope_id,
                  key == "plugin:opener|open_path" ? std::optional<std::uint64_t>(1) : std::nullopt)
            << key;
    }
    EXPECT_EQ(keys, granted_keys);
    EXPECT_TRUE(grant.denied.empty());
    EXPECT_FALSE(grant.governs_host_commands);
}

// Command scopes are keyed by scope id and global scopes by plugin name. The four URL patterns are
// kept in order.
TEST(Grant, ScopesOpenPathAnywhereAndTheOpenerToFourUrlSchemes) {
    shell::GrantedCapability grant = granted_capability();
    ASSERT_EQ(grant.command_scopes.size(), 1u);
    const shell::Scope& paths = grant.command_scopes.at(1);
    EXPECT_EQ(paths.allow, std::vector<Json>{any_path});
    EXPECT_TRUE(paths.deny.empty());

    ASSERT_EQ(grant.global_scopes.size(), 1u);
    const shell::Scope& urls = grant.global_scopes.at("opener");
    std::vector<Json> expected;
    for (const char* url : {"mailto:*", "tel:*", "http://*", "https://*"}) {
        expected.push_back(Json::object({{"url", url}}));
    }
    EXPECT_EQ(urls.allow, expected);
    EXPECT_TRUE(urls.deny.empty());
}

// Every "allow-" permission except allow-default-urls allows one command and has a "deny-" twin
// denying the same list. substr(6) drops "allow-", so "allow-close" looks up "deny-close". The ids
// need not name their command: allow-ask and allow-confirm both allow message.
TEST(Catalogue, PairsEveryAllowWithADenyOfTheSameCommand) {
    shell::PermissionCatalogue catalogue = permission_catalogue();
    EXPECT_EQ(catalogue.size(), 13u);
    for (const auto& [name, group] : catalogue) {
        for (const auto& [id, permission] : group.permissions) {
            EXPECT_EQ(id, permission.identifier);
            // allow-default-urls carries only a scope of four URLs and no command.
            if (id == "allow-default-urls") continue;
            if (id.starts_with("allow-")) {
                ASSERT_EQ(permission.allow.size(), 1u) << name << ":" << id;
                auto deny = group.permissions.find("deny-" + id.substr(6));
                ASSERT_NE(deny, group.permissions.end()) << name << ":" << id;
                EXPECT_EQ(deny->second.deny, permission.allow) << name << ":" << id;
                EXPECT_FALSE(permission.scope_allow) << name << ":" << id;
            } else {
                EXPECT_TRUE(id.starts_with("deny-")) << name << ":" << id;
            }
        }
    }
    const auto& dialog = catalogue.at("dialog").permissions;
    for (const char* id : {"allow-ask", "allow-confirm"}) {
        EXPECT_EQ(dialog.at(id).allow, std::vector<std::string>{"message"});
    }
    EXPECT_EQ(catalogue.at("core:tray").permissions.at("allow-set-icon-as-template").allow,
              std::vector<std::string>{"set_icon_as_template"});
    const shell::Permission& urls = catalogue.at("opener").permissions.at("allow-default-urls");
    EXPECT_TRUE(urls.allow.empty());
    EXPECT_EQ(urls.scope_allow->size(), 4u);
    EXPECT_FALSE(urls.scope_deny);
}

// Default sets keep their listed order. The window set's 28 entries match the 28 window commands
// granted.
TEST(Catalogue, DefaultSetsNameTheirPermissionsInOrder) {
    shell::PermissionCatalogue catalogue = permission_catalogue();
    using Ids = std::vector<std::string>;
    EXPECT_EQ(catalogue.at("core").default_set.permissions,
              (Ids{"core:path:default", "core:event:default", "core:window:default",
                   "core:webview:default", "core:app:default", "core:image:default",
                   "core:resources:default", "core:menu:default", "core:tray:default"}));
    EXPECT_EQ(catalogue.at("dialog").default_set.permissions,
              (Ids{"allow-message", "allow-save", "allow-open"}));
    EXPECT_EQ(catalogue.at("opener").default_set.permissions,
              (Ids{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
    EXPECT_EQ(catalogue.at("sql").default_set.permissions,
              (Ids{"allow-close", "allow-load", "allow-select"}));
    EXPECT_EQ(catalogue.at("core:window").default_set.permissions.size(), 28u);
}

// The capability lists, in order, windows, webviews, origin and permissions. A permission the
// catalogue lacks fails the whole grant with its name in the error.
TEST(Grant, AnUnknownPermissionDoesNotResolve) {
    shell::Capability capability{
        {"main"}, {}, shell::Origin::Kind::Local, {{"sql:allow-drop", {}}}};
    auto grant = shell::resolve_grant(permission_catalogue(), {&capability, 1});
    ASSERT_FALSE(grant);
    EXPECT_EQ(grant.error(), "unknown permission sql:allow-drop");
}

// sql:default allows close, but the deny wins for that one command while load still reaches the
// plugin.
TEST(Grant, ADenyPermissionRefusesWhatAnotherAllows) {
    shell::Capability capability{
        {"main"}, {}, shell::Origin::Kind::Local, {{"sql:default", {}}, {"sql:deny-close", {}}}};
    auto grant = shell::resolve_grant(permission_catalogue(), {&capability, 1});
    ASSERT_TRUE(grant);
    shell::CommandGate gate(*grant);
    shell::InvokeRequest request;
    request.cmd = "plugin:sql|close";
    auto decision = gate.decide(request);
    // Asserting the alternative first keeps std::get from being reached on the wrong one.
    ASSERT_TRUE(std::holds_alternative<shell::Refused>(decision));
    EXPECT_EQ(std::get<shell::Refused>(decision).text,
              "Command plugin:sql|close not allowed by ACL");
    request.cmd = "plugin:sql|load";
    EXPECT_TRUE(std::holds_alternative<shell::ToPlugin>(gate.decide(request)));
}

class Gate : public ::testing::Test {
  protected:
    shell::CommandGate gate{granted_capability()};

    // The webview label is set to the window label, since the grant names windows and no webviews.
    shell::GateDecision decide(std::string cmd, std::string window = "main",
                               shell::Origin origin = shell::Origin::local()) const {
        shell::InvokeRequest request;
        request.cmd = std::move(cmd);
        request.window = window;
        request.webview = window;
        request.origin = std::move(origin);
        return gate.decide(request);
    }
};

TEST_F(Gate, AdmitsEveryGrantedKeyFromTheMainWindow) {
    for (const std::string& key : granted_keys) {
        EXPECT_TRUE(std::holds_alternative<shell::ToPlugin>(decide(key))) << key;
    }
}

// Command scopes go only to open_path. Every opener command gets the same global scope object,
// compared by pointer, and a plugin without one gets null.
TEST_F(Gate, HandsOpenPathItsCommandScopeAndEveryOpenerCommandTheGlobalOne) {
    auto path = std::get<shell::ToPlugin>(decide("plugin:opener|open_path")).scopes;
    ASSERT_EQ(path.command.size(), 1u);
    EXPECT_EQ(path.command[0]->allow, std::vector<Json>{any_path});
    auto url = std::get<shell::ToPlugin>(decide("plugin:opener|open_url")).scopes;
    EXPECT_TRUE(url.command.empty());
    ASSERT_NE(url.global, nullptr);
    EXPECT_EQ(url.global, path.global);
    EXPECT_EQ(url.global->allow.size(), 4u);
    EXPECT_EQ(std::get<shell::ToPlugin>(decide("plugin:sql|load")).scopes.global, nullptr);
}

// Refused are commands outside the grant, a trailing space, a change in case of plugin or window,
// another window and a remote origin. A host command from a remote origin is refused with the same
// text.
TEST_F(Gate, RefusesWhatTheGrantDoesNotAdmit) {
    struct Case {
        std::string key, window;
        shell::Origin origin;
    };
    const Case cases[] = {
        {"plugin:window|close", "main", shell::Origin::local()},
        {"plugin:window|set_title", "main", shell::Origin::local()},
        {"plugin:window|start_dragging", "main", shell::Origin::local()},
        {"plugin:fs|read_file", "main", shell::Origin::local()},
        {"plugin:sql|load ", "main", shell::Origin::local()},
        {"plugin:SQL|load", "main", shell::Origin::local()},
        {"plugin:sql|load", "Main", shell::Origin::local()},
        {"plugin:sql|load", "settings", shell::Origin::local()},
        {"plugin:sql|load", "main", shell::Origin::remote("https://example.com/")},
        {"get_db_info", "main", shell::Origin::remote("https://example.com/")},
    };
    for (const Case& c : cases) {
        auto decision = decide(c.key, c.window, c.origin);
        // Asserting first keeps std::get from being reached on a decision of another kind.
        ASSERT_TRUE(std::holds_alternative<shell::Refused>(decision)) << c.key << " " << c.window;
        EXPECT_EQ(std::get<shell::Refused>(decision).text,
                  "Command " + c.key + " not allowed by ACL");
    }
}

// A command without the "plugin:" prefix from a local page goes to the host even from a window the
// grant does not name.
TEST_F(Gate, SendsHostCommandsFromALocalPageToTheHostWithoutTheGrant) {
    EXPECT_TRUE(std::holds_alternative<shell::ToHost>(decide("get_db_info")));
    EXPECT_TRUE(std::holds_alternative<shell::ToHost>(decide("get_db_info", "settings")));
}

}  // namespace
}  // namespace kelm::config
