// Everything fixed when the program is built, handed to the shell's build step.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets.hpp"
#include "gate.hpp"
#include "json.hpp"
#include "semver.hpp"

namespace kelm::shell {

enum class Theme { Light, Dark };

// With its defaults this is an 800 by 600, resizable, decorated, visible window labelled "main"
// that shows index.html.
struct WindowConfig {
    std::string label = "main";
    bool create = true;
    std::string url = "index.html";
    std::string title;
    double width = 800;
    double height = 600;
    // Each bound and coordinate is optional, unset meaning none was configured.
    std::optional<double> min_width, min_height, max_width, max_height;
    std::optional<double> x, y;
    bool center = false;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool visible = true;
    bool focus = true;
    bool focusable = true;
    bool decorations = true;
    bool shadow = true;
    bool fullscreen = false;
    bool maximized = false;
    bool transparent = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool content_protected = false;
    // Unset means no theme was configured, which differs from both Light and Dark.
    std::optional<Theme> theme;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    bool browser_extensions_enabled = false;
    bool use_https_scheme = false;
    bool javascript_enabled = true;
    // Unset, unlike false, records that devtools were not configured either way.
    std::optional<bool> devtools;
    bool allow_link_preview = true;
    bool general_autofill_enabled = true;
};

struct AssetScope {
    std::vector<std::string> allow;
    bool enabled = false;
};

struct SecuritySettings {
    std::optional<std::string> csp;
    std::optional<std::string> dev_csp;
    std::map<std::string, std::string> headers;
    std::vector<std::string> capabilities;
    AssetScope asset_protocol;
    bool isolation = false;
    bool freeze_prototype = false;
};

struct AppSettings {
    std::vector<WindowConfig> windows;
    SecuritySettings security;
    bool tray_icon = false;
    bool macos_private_api = false;
    bool with_global_api = false;
    bool enable_gtk_app_id = false;
};

struct BuildSettings {
    std::string dev_url;
    std::string frontend_dist;
};

struct BundleSettings {
    std::vector<std::string> icons;
    bool fixed_webview_runtime = false;
};

struct PackagedConfig {
    std::string product_name;
    std::string version;
    std::string identifier;
    AppSettings app;
    BuildSettings build;
    BundleSettings bundle;
    // Kept as raw JSON keyed by plugin name; nothing here parses it.
    std::map<std::string, Json> plugins;
};

struct PackageDescription {
    std::string name;
    // Parsed, unlike `config.version`; AppPlugin's "version" command answers with this field.
    SemVer version;
    std::string authors;
    std::string description;
    std::string crate_name;
};

// The span borrows the pixels, so their bytes must outlive the image; a default image is 0 by 0
// with no bytes.
struct Image {
    std::span<const std::uint8_t> rgba;  // straight alpha, rows top to bottom
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Passed by value to `Builder::build` and read back through `AppHandle::context`, as AppPlugin
// does for the package name, version and identifier.
struct Context {
    PackagedConfig config;
    PackageDescription package;
    std::optional<std::vector<std::uint8_t>> app_icon;
    Image default_window_icon;
    // Consulted by `AppHandle::dispatch` before the host's invoke handler or any plugin sees a
    // call.
    CommandGate gate;
    // Also serves the application scheme: `serve_app_scheme` looks each candidate path up here.
    AssetTable assets;
    std::vector<std::string> plugin_scripts;
};

}  // namespace kelm::shell
