/*
 * Builds the shell context the program starts with. It fills a packaged configuration, a package
 * description, the window icon, a command gate and the caller's asset table. The configuration has
 * one main window, an asset-protocol scope that is named but disabled, the build addresses and the
 * bundle icons. Two checks stop startup through shell::fatal: the development address must pass
 * is_url, and the version must parse as a semantic version. The gate comes from
 * granted_capability, which also stops startup if the grant does not resolve.
 */
#include "context.hpp"
#include "grant.hpp"
#include "platform/shell/panic.hpp"
#include "window_icon.hpp"

namespace kelm::config {

namespace {

bool is_scheme_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
}

// An absolute URL: a scheme that begins with a letter, "://" and a host.
bool is_url(std::string_view text) {
    std::size_t colon = text.find("://");
    // Rejects an empty scheme, a missing separator or nothing after it, so scheme[0] below always
    // exists.
    if (colon == 0 || colon == std::string_view::npos || colon + 3 == text.size()) return false;
    std::string_view scheme = text.substr(0, colon);
    if (!((scheme[0] >= 'a' && scheme[0] <= 'z') || (scheme[0] >= 'A' && scheme[0] <= 'Z')))
        return false;
    // The first character is checked again here, but a letter already passes is_scheme_char.
    return std::all_of(scheme.begin(), scheme.end(), is_scheme_char);
}

}  // namespace

shell::Context generated_context(shell::AssetTable assets) {
    std::string product_name = "Kelm";
    std::string version = "1.0.0";
    std::string identifier = "kelm-app";

    // Every setting not named here holds the value the shell's window reader
    // gives it when it is left out.
    shell::WindowConfig main;
    main.label = "main";
    main.create = true;
    main.url = "index.html";
    main.title = "KELM";
    main.width = 1280;
    main.height = 820;
    main.min_width = 960;
    main.min_height = 640;
    main.theme = shell::Theme::Dark;

    // No content-security policy, no extra headers, no capabilities of the
    // configuration's own; the asset-folder scope is named but switched off.
    shell::SecuritySettings security;
    security.asset_protocol.allow = {"$APPDATA/documents/**", "$APPDATA/viewer-cache/**"};
    security.asset_protocol.enabled = false;

    shell::BuildSettings build{"http://localhost:5173", "../dist"};
    if (!is_url(build.dev_url)) shell::fatal("the development server address is not a URL");

    shell::BundleSettings bundle{{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                  "icons/icon.icns", "icons/icon.ico"},
                                 false};

    // `version` is not moved, because parse_semver reads it again below.
    shell::PackagedConfig config{std::move(product_name),
                                 version,
                                 std::move(identifier),
                                 shell::AppSettings{{std::move(main)}, std::move(security)},
                                 std::move(build),
                                 std::move(bundle),
                                 {}};

    shell::AssetTable owned_assets = std::move(assets);

    auto semver = shell::parse_semver(version);
    if (!semver) shell::fatal("the package version is not a semantic version");
    // Parsing starts from the same "1.0.0" placed in the configuration, so the two cannot
    // disagree.
    shell::PackageDescription package{"Kelm", std::move(*semver), "Kelm developers",
                                      "Kelm - Personal Job Application Tracker", "kelm"};

    shell::CommandGate gate(granted_capability());

    // The icon bytes come from window_icon.hpp, 32 by 32 RGBA, so the image is square.
    return shell::Context{std::move(config),
                          std::move(package),
                          std::nullopt,
                          shell::Image{window_icon_rgba, window_icon_size, window_icon_size},
                          std::move(gate),
                          std::move(owned_assets),
                          {}};
}

}  // namespace kelm::config
