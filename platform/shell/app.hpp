// The application builder, the built application and its event loop.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_handle.hpp"
#include "context.hpp"
#include "invoke.hpp"
#include "plugin.hpp"
#include "scheme.hpp"

namespace kelm::shell {

using SetupHook = std::function<std::expected<void, std::string>(const AppHandle&)>;
// Returns whether it took the call; a call it declines is answered by the shell.
using InvokeHandler = std::function<bool(Invoke&)>;

class App;

// The event loop of one kind of desktop: it creates the windows of the
// context, calls `App::ready` once, delivers calls and scheme requests on its
// own thread until it ends, and answers the exit status.
class Backend {
  public:
    virtual ~Backend() = default;
    virtual int run(App& app) = 0;
};

// Provided by the backend library the executable links.
std::unique_ptr<Backend> make_backend();

// Hands the process's command line to the backend (before `run`).
void set_command_line(int argc, char** argv);
const std::vector<std::string>& command_line();

class Builder {
  public:
    Builder();
    Builder(Builder&&) noexcept;
    Builder& operator=(Builder&&) noexcept;
    ~Builder();

    Builder& setup(SetupHook hook);
    // A plugin of the same name already registered is removed first.
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    // A handler of the same name is replaced.
    Builder& register_asynchronous_uri_scheme_protocol(std::string scheme,
                                                       AsyncSchemeHandler handler);
    Builder& invoke_handler(InvokeHandler handler);

    // Creates the runtime, adds the shell's core plugins and initializes every
    // plugin in registration order; the first failure ends the build.
    std::expected<App, std::string> build(Context context);

  private:
    std::shared_ptr<AppInner> inner_;
};

class App {
  public:
    explicit App(std::shared_ptr<AppInner> inner) : inner_(std::move(inner)) {}
    App(App&&) noexcept = default;
    App& operator=(App&&) = delete;
    // An application dropped without running (a test, a tool) first waits for
    // its runtime's tasks: the last handle to its state must not go with a
    // task, whose worker would then have to wait for itself.
    ~App();
    AppHandle handle() const { return AppHandle(inner_); }

    // The Ready step, once, after the backend has created the windows: the
    // setup hook, then the plugins' Ready event.
    void ready();
    // Enters the event loop on this thread; the process ends inside it.
    [[noreturn]] void run();
    // What `run` does after the loop has ended, without ending the process.
    void shutdown();

  private:
    std::shared_ptr<AppInner> inner_;
};

// The shell's own plugins (app, window, ...), added at build time.
std::vector<std::unique_ptr<Plugin>> core_plugins();

// Serves the application scheme from the context's asset table.
SchemeResponse serve_app_scheme(const Context& context, const SchemeRequest& request);

}  // namespace kelm::shell
