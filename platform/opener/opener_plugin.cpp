#include <functional>
#include <optional>

#include "launcher.hpp"
#include "opener.hpp"
#include "platform/shell/runtime.hpp"
#include "platform/text/text.hpp"
#include "scope.hpp"

namespace kelm::opener {

namespace {

using shell::Json;
using Launch = std::function<std::expected<void, std::string>()>;

// The call's arguments, with the failure texts the page receives.
class Args {
  public:
    explicit Args(const shell::Invoke& call) : call_(call) {}

    std::expected<std::string, std::string> text(std::string_view key) const {
        const Json* value = find(key);
        if (!value) {
            return std::unexpected(
                invalid(key, text::fill("command {} missing required key {}", call_.command, key)));
        }
        if (!value->is_string())
            return std::unexpected(invalid(key, shell::invalid_type(*value, "a string")));
        return value->get<std::string>();
    }

    // Absent or null: nothing.
    std::expected<std::optional<std::string>, std::string> optional_text(
        std::string_view key) const {
        const Json* value = find(key);
        if (!value || value->is_null()) return std::nullopt;
        return text(key);
    }

  private:
    const Json* find(std::string_view key) const {
        const Json* body = std::get_if<Json>(&call_.request.body);
        if (!body || !body->is_object()) return nullptr;
        auto it = body->find(key);
        return it == body->end() ? nullptr : &*it;
    }

    std::string invalid(std::string_view key, std::string_view reason) const {
        return text::fill("invalid args `{}` for command `{}`: {}", key, call_.command, reason);
    }

    const shell::Invoke& call_;
};

class Plugin final : public shell::Plugin {
  public:
    Plugin() : launcher_(make_launcher()) {}

    std::string name() const override { return "opener"; }

    bool invoke(shell::Invoke& call) override {
        if (call.command == "open_url") {
            open_checked(call, "url", "Not allowed to open url {}", &Launcher::open_url);
        } else if (call.command == "open_path") {
            open_checked(call, "path", "Not allowed to open path {}", &Launcher::open_path);
        } else if (call.command == "reveal_item_in_dir") {
            auto path = Args(call).text("path");
            if (!path) return reject(call, path.error());
            launch(call, [launcher = launcher_, path = *path] { return launcher->reveal(path); });
        } else {
            return false;
        }
        return true;
    }

  private:
    using Opening = std::expected<void, std::string> (Launcher::*)(const std::string&);

    // The target must be admitted by the scopes, and the call must name no
    // program to open it with: no scope entry of this program names one.
    void open_checked(shell::Invoke& call, std::string_view field, std::string_view refusal,
                      Opening opening) {
        Args args(call);
        auto target = args.text(field);
        if (!target) return (void)reject(call, target.error());
        auto with = args.optional_text("with");
        if (!with) return (void)reject(call, with.error());
        if (*with || !admits(call.scopes, field, *target)) {
            std::string text = text::fill(refusal, *target);
            if (*with) text += text::fill(" with {}", **with);
            return (void)reject(call, text);
        }
        launch(call, [launcher = launcher_, target = *target, opening] {
            return (launcher.get()->*opening)(target);
        });
    }

    // Launching may wait on the desktop, so it runs off the window thread.
    static void launch(const shell::Invoke& call, Launch job) {
        call.app.runtime().spawn([responder = call.responder, job = std::move(job)] {
            auto done = job();
            if (done) {
                responder.resolve("null");
            } else {
                responder.reject(done.error());
            }
        });
    }

    static bool reject(const shell::Invoke& call, std::string_view text) {
        call.responder.reject(text);
        return true;
    }

    std::shared_ptr<Launcher> launcher_;
};

}  // namespace

std::unique_ptr<shell::Plugin> init() { return std::make_unique<Plugin>(); }

}  // namespace kelm::opener
