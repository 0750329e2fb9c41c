// The permission catalogue and the capabilities written in its terms, which
// together make the grant of the command gate.
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gate.hpp"

namespace kelm::shell {

struct Permission {
    std::string identifier;
    std::vector<std::string> allow;  // command names
    std::vector<std::string> deny;
    std::optional<std::vector<Json>> scope_allow;
    std::optional<std::vector<Json>> scope_deny;
};

struct PermissionSet {
    std::string identifier;
    std::string description;
    // Identifiers of permissions or sets; one without a ":" names one of the
    // same group.
    std::vector<std::string> permissions;
};

// The permissions of one plugin ("core:window", "opener", ...), or of a
// group of sets ("core").
struct PermissionGroup {
    PermissionSet default_set;
    std::map<std::string, Permission> permissions;
};

using PermissionCatalogue = std::map<std::string, PermissionGroup>;

// A permission named by a capability ("group:identifier", or "group:default"
// for the group's default set), with a scope of the capability's own.
struct PermissionEntry {
    std::string identifier;
    std::optional<Scope> scope;
};

struct Capability {
    std::vector<std::string> windows;
    std::vector<std::string> webviews;
    Origin::Kind origin = Origin::Kind::Local;
    std::vector<PermissionEntry> permissions;
};

// Every command that a capability's permissions allow becomes an allowed key
// with one grant; a scope that comes with such a permission becomes a
// command scope of those keys; the scope of a permission that names no
// command becomes its plugin's global scope. Fails on an identifier that the
// catalogue does not hold.
std::expected<GrantedCapability, std::string> resolve_grant(
    const PermissionCatalogue& catalogue, std::span<const Capability> capabilities);

}  // namespace kelm::shell
