/*
 * Decides whether a call's scopes admit a URL or a path by glob-matching the pattern that each
 * entry holds under that field, across the command's scopes and the global scope.
 */
#include "scope.hpp"

#include <vector>

#include "platform/shell/gate.hpp"

namespace kelm::opener {

namespace {

bool any_matches(const std::vector<shell::Json>& entries, std::string_view field,
                 std::string_view target) {
    // Path fields use path-aware globbing; any other field, such as "url", is matched as plain
    // text.
    shell::GlobKind kind = field == "path" ? shell::GlobKind::Path : shell::GlobKind::Plain;
    for (const shell::Json& entry : entries) {
        if (!entry.is_object()) continue;
        auto pattern = entry.find(field);
        if (pattern == entry.end() || !pattern->is_string()) continue;
        if (shell::glob_match(pattern->get_ref<const std::string&>(), target, kind)) return true;
    }
    return false;
}

}  // namespace

bool admits(const shell::CallScopes& scopes, std::string_view field, std::string_view target) {
    // The copy lets the global scope join the command's, so a deny in any of them refuses before
    // any allow is consulted.
    std::vector<const shell::Scope*> all = scopes.command;
    if (scopes.global) all.push_back(scopes.global);
    for (const shell::Scope* scope : all) {
        if (any_matches(scope->deny, field, target)) return false;
    }
    for (const shell::Scope* scope : all) {
        if (any_matches(scope->allow, field, target)) return true;
    }
    return false;
}

}  // namespace kelm::opener
