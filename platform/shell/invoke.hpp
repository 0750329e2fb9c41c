// A call from the page: its request, the responder that settles it once,
// and what the gate found for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app_handle.hpp"
#include "json.hpp"

namespace kelm::shell {

struct Scope;

// Where the calling top-level document came from.
struct Origin {
    enum class Kind { Local, Remote };
    Kind kind = Kind::Local;
    std::string url;  // for a remote page
    static Origin local() { return {}; }
    static Origin remote(std::string url) { return {Kind::Remote, std::move(url)}; }
};

// The arguments: a parsed JSON value, or raw bytes.
using InvokeBody = std::variant<Json, std::vector<std::uint8_t>>;

struct InvokeRequest {
    std::string cmd;
    InvokeBody body = Json::object();
    std::string window = "main";
    std::string webview = "main";
    Origin origin;
    // The whole numbers of `body` written beyond both 64-bit ranges.
    WideWholeNumbers wide_whole_numbers = {};
};

// One answer: the JSON text of a reply, or the JSON text of a failure (a
// JSON string holding the failure text).
struct Answer {
    bool ok = true;
    std::string json;
    static Answer reply(std::string json_text) { return {true, std::move(json_text)}; }
    static Answer failure(std::string_view text);
    static Answer failure_json(std::string json_text) { return {false, std::move(json_text)}; }
};

// Settles a call exactly once, from any thread. Copies share one call; when
// the last copy goes without having answered, the call fails with a text
// saying so, so that the page never waits forever.
class Responder {
  public:
    using Sink = std::function<void(Answer)>;
    Responder() = default;
    Responder(std::string cmd, Sink sink);

    void respond(Answer answer) const;
    void resolve(std::string json_text) const { respond(Answer::reply(std::move(json_text))); }
    void reject(std::string_view text) const { respond(Answer::failure(text)); }
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The scopes the gate hands a plugin command: those of the grants that
// admitted it, and the plugin's global scope.
struct CallScopes {
    std::vector<const Scope*> command;
    const Scope* global = nullptr;
};

struct Invoke {
    InvokeRequest request;
    Responder responder;
    AppHandle app;
    // For a plugin command, the part of the key after "|".
    std::string command;
    CallScopes scopes;
};

}  // namespace kelm::shell
