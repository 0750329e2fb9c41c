/*
 * Turns capabilities into one GrantedCapability by resolving each named permission against the
 * catalogue, entry by entry. A default name expands into its set's members, and each plain
 * permission is applied under its group's plugin name. A permission naming commands adds a grant
 * under each key "plugin:<plugin>|<command>" to the allowed or denied lists, with any scope stored
 * under a fresh id; one naming none only extends the plugin's global scope. The first unknown
 * identifier ends resolution with an error.
 */
#include "permissions.hpp"

#include <algorithm>

#include "platform/text/text.hpp"

namespace kelm::shell {

namespace {

// "core:window" holds the commands of the plugin "window".
std::string plugin_of(std::string_view group) {
    constexpr std::string_view core = "core:";
    if (group.starts_with(core)) group.remove_prefix(core.size());
    return std::string(group);
}

void append(Scope& to, const Scope& from) {
    to.allow.insert(to.allow.end(), from.allow.begin(), from.allow.end());
    to.deny.insert(to.deny.end(), from.deny.begin(), from.deny.end());
}

void add_once(std::vector<CommandGrant>& grants, const CommandGrant& grant) {
    if (std::find(grants.begin(), grants.end(), grant) == grants.end()) grants.push_back(grant);
}

class Resolver {
  public:
    explicit Resolver(const PermissionCatalogue& catalogue) : catalogue_(catalogue) {}

    std::expected<void, std::string> add(const Capability& capability, std::string_view identifier,
                                         const std::optional<Scope>& scope) {
        // Splitting at the last colon makes "core:window:allow-close" look up group "core:window"
        // with name "allow-close"; an identifier without any colon is unknown.
        auto colon = identifier.rfind(':');
        auto group = colon == std::string_view::npos
                         ? catalogue_.end()
                         : catalogue_.find(std::string(identifier.substr(0, colon)));
        if (group == catalogue_.end()) return unknown(identifier);
        std::string_view name = identifier.substr(colon + 1);
        if (name == "default") {
            for (const std::string& member : group->second.default_set.permissions) {
                std::string full =
                    member.find(':') == std::string::npos ? group->first + ":" + member : member;
                if (auto added = add(capability, full, scope); !added) return added;
            }
            return {};
        }
        auto permission = group->second.permissions.find(std::string(name));
        if (permission == group->second.permissions.end()) return unknown(identifier);
        apply(capability, plugin_of(group->first), permission->second, scope);
        return {};
    }

    GrantedCapability take() { return std::move(grant_); }

  private:
    static std::unexpected<std::string> unknown(std::string_view identifier) {
        return std::unexpected(text::fill("unknown permission {}", identifier));
    }

    void apply(const Capability& capability, const std::string& plugin,
               const Permission& permission, const std::optional<Scope>& extra) {
        Scope scope;
        if (permission.scope_allow) scope.allow = *permission.scope_allow;
        if (permission.scope_deny) scope.deny = *permission.scope_deny;
        if (extra) append(scope, *extra);
        // The permission's own scope and the capability's extra scope are merged first; scoped
        // means either merged list is non-empty.
        bool scoped = !scope.allow.empty() || !scope.deny.empty();
        if (permission.allow.empty() && permission.deny.empty()) {
            if (scoped) append(grant_.global_scopes[plugin], scope);
            return;
        }
        // One grant is shared by every command of this permission, so all of them point at the
        // same scope id.
        CommandGrant grant{
            std::nullopt, capability.windows, capability.webviews, capability.origin, {}};
        if (scoped) {
            grant.scope_id = next_scope_id_++;
            grant_.command_scopes.emplace(*grant.scope_id, std::move(scope));
        }
        auto key = [&](const std::string& command) {
            return text::fill("plugin:{}|{}", plugin, command);
        };
        // add_once skips a grant equal to one already under the key, so naming a permission twice
        // adds no duplicate.
        for (const std::string& command : permission.allow)
            add_once(grant_.allowed[key(command)], grant);
        for (const std::string& command : permission.deny)
            add_once(grant_.denied[key(command)], grant);
    }

    const PermissionCatalogue& catalogue_;
    GrantedCapability grant_;
    // Scope ids start at 1 and rise by one for each scoped permission applied within one resolve.
    std::uint64_t next_scope_id_ = 1;
};

}  // namespace

std::expected<GrantedCapability, std::string> resolve_grant(
    const PermissionCatalogue& catalogue, std::span<const Capability> capabilities) {
    Resolver resolver(catalogue);
    for (const Capability& capability : capabilities) {
        for (const PermissionEntry& entry : capability.permissions) {
            if (auto added = resolver.add(capability, entry.identifier, entry.scope); !added) {
                return std::unexpected(added.error());
            }
        }
    }
    return resolver.take();
}

}  // namespace kelm::shell
