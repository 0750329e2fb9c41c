// The command gate: which platform commands a page may call, from which
// window and origin, and with which scopes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "glob.hpp"
#include "invoke.hpp"
#include "json.hpp"

namespace kelm::shell {

struct Scope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

struct CommandGrant {
    std::optional<std::uint64_t> scope_id;
    std::vector<std::string> windows;   // glob patterns over the window label
    std::vector<std::string> webviews;  // glob patterns over the web view label
    Origin::Kind origin = Origin::Kind::Local;
    std::string remote_urls;  // glob pattern, for a remote origin

    bool operator==(const CommandGrant&) const = default;
};

struct GrantedCapability {
    std::map<std::string, std::vector<CommandGrant>> allowed;
    std::map<std::string, std::vector<CommandGrant>> denied;
    std::map<std::uint64_t, Scope> command_scopes;
    std::map<std::string, Scope> global_scopes;
    bool governs_host_commands = false;
};

struct ToHost {};
struct ToPlugin {
    CallScopes scopes;
};
struct Refused {
    std::string text;
};
using GateDecision = std::variant<ToHost, ToPlugin, Refused>;

class CommandGate {
  public:
    CommandGate() = default;
    explicit CommandGate(GrantedCapability grant) : grant_(std::move(grant)) {}

    GateDecision decide(const InvokeRequest& request) const;
    const GrantedCapability& grant() const { return grant_; }

  private:
    GrantedCapability grant_;
};

}  // namespace kelm::shell
