/*
 * Decides where one call from a page goes. A host command from a local origin passes to the host
 * unless the grant governs host commands; otherwise the key must not be denied and needs at least
 * one allowed grant whose windows, web views and origin fit the request. Each fitting grant adds
 * its command scope, and plugin commands also get their plugin's global scope.
 */
#include "gate.hpp"

#include "platform/text/text.hpp"

namespace kelm::shell {

namespace {

constexpr std::string_view plugin_prefix = "plugin:";

bool any_match(const std::vector<std::string>& patterns, std::string_view text) {
    for (const auto& p : patterns) {
        if (glob_match(p, text)) return true;
    }
    return false;
}

bool grant_counts(const CommandGrant& g, const InvokeRequest& r) {
    if (!any_match(g.windows, r.window)) return false;
    // An empty web view list admits any web view, while an empty window list admits none.
    if (!g.webviews.empty() && !any_match(g.webviews, r.webview)) return false;
    if (g.origin != r.origin.kind) return false;
    return g.origin == Origin::Kind::Local || glob_match(g.remote_urls, r.origin.url);
}

}  // namespace

GateDecision CommandGate::decide(const InvokeRequest& request) const {
    const std::string& key = request.cmd;
    bool host_command = !key.starts_with(plugin_prefix);
    if (host_command && request.origin.kind == Origin::Kind::Local &&
        !grant_.governs_host_commands) {
        return ToHost{};
    }
    auto refused = [&] { return Refused{text::fill("Command {} not allowed by ACL", key)}; };
    // A denied key is refused whatever conditions its grants carry, before the allowed map is
    // read.
    if (grant_.denied.contains(key)) return refused();
    auto it = grant_.allowed.find(key);
    if (it == grant_.allowed.end()) return refused();
    ToPlugin admitted;
    bool counted = false;
    for (const CommandGrant& g : it->second) {
        if (!grant_counts(g, request)) continue;
        counted = true;
        if (g.scope_id) {
            if (auto s = grant_.command_scopes.find(*g.scope_id);
                s != grant_.command_scopes.end()) {
                admitted.scopes.command.push_back(&s->second);
            }
        }
    }
    if (!counted) return refused();
    if (host_command) return ToHost{};
    std::string_view rest = std::string_view(key).substr(plugin_prefix.size());
    // For "plugin:fs|read_file" the plugin is "fs"; a key with no "|" takes everything after the
    // prefix.
    std::string plugin(rest.substr(0, rest.find('|')));
    if (auto g = grant_.global_scopes.find(plugin); g != grant_.global_scopes.end()) {
        admitted.scopes.global = &g->second;
    }
    return admitted;
}

}  // namespace kelm::shell
