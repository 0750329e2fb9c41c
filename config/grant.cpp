/*
 * Grants window "main", loaded from a local origin, a fixed set of permissions; opener's
 * allow-open-path is scoped to every path ("**"). The permissions resolve against the plugin
 * catalogue. If resolution fails, startup stops with the catalogue's reason.
 */
#include "grant.hpp"

#include "catalogue.hpp"
#include "platform/shell/panic.hpp"

namespace kelm::config {

shell::GrantedCapability granted_capability() {
    shell::Capability main_window;
    main_window.windows = {"main"};
    main_window.origin = shell::Origin::Kind::Local;
    main_window.permissions = {
        {"core:default", std::nullopt},
        {"dialog:default", std::nullopt},
        {"opener:default", std::nullopt},
        {"opener:allow-open-path", shell::Scope{{shell::Json::object({{"path", "**"}})}, {}}},
        {"sql:default", std::nullopt},
        {"sql:allow-execute", std::nullopt},
    };
    // The span holds just this one capability.
    auto grant = shell::resolve_grant(permission_catalogue(), {&main_window, 1});
    if (!grant) shell::fatal("the capability grant does not resolve: " + grant.error());
    return std::move(*grant);
}

}  // namespace kelm::config
