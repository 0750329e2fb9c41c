/*
 * Routes the opener's three commands to the launcher. open_url and open_path are checked against
 * the call's scopes and the "with" argument; reveal_item_in_dir needs only a text path. Every
 * accepted call is answered later from a worker thread: resolved with null, or rejected with the
 * launcher's error. The plugin owns one launcher through a shared_ptr that each job copies, so a
 * running job keeps it alive. Returning false leaves an unknown command for the caller to report.
 */
#include <functional>
#include <optional>

#include "launcher.hpp"
#include "opener.hpp"
#include "platform/shell/call_args.hpp"
#include "platform/shell/runtime.hpp"
#include "platform/text/text.hpp"
#include "scope.hpp"

namespace kelm::opener {

namespace {

using shell::Json;
using Launch = std::function<std::expected<void, std::string>()>;

// Plugin failure texts name the plugin's own command.
shell::CallArgs args_of(const shell::Invoke& call) { return {call.request.body, call.command}; }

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
            auto path = args_of(call).text("path");
            // reject returns true, so a call with a bad argument still counts as handled.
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
        auto args = args_of(call);
        auto target = args.text(field);
        if (!target) return (void)reject(call, target.error());
        auto with = args.optional_text("with");
        if (!with) return (void)reject(call, with.error());
        // Any "with" value refuses, even for an admitted target, and the text names it, e.g. "Not
        // allowed to open url x with y".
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
        // The responder is copied into the job, so the answer is sent from the worker once the
        // launch returns.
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
