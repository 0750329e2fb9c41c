/*
 * Runs the application shell. Builder gathers the setup hook, plugins, scheme handlers and invoke
 * handler into a shared AppInner; build starts the runtime, puts the core plugins ahead of the
 * registered ones and initializes each in that order. AppHandle is a shared view of that AppInner:
 * it passes commands through the gate to the host's handler or a plugin, serves custom schemes and
 * keeps typed state. App drives the lifecycle: ready runs setup, then sends Ready to the plugins;
 * run runs the backend's loop; shutdown joins the runtime before sending Exit.
 */
#include "app.hpp"

#include <cstdio>
#include <cstdlib>

#include "app_inner.hpp"
#include "origin.hpp"
#include "panic.hpp"
#include "platform/paths/user_dirs.hpp"
#include "platform/text/text.hpp"

namespace kelm::shell {

namespace {

// Built on first use, so it exists whenever set_command_line is first called.
std::vector<std::string>& stored_command_line() {
    static std::vector<std::string> line;
    return line;
}

constexpr std::string_view plugin_prefix = "plugin:";

}  // namespace

// Until this is called, command_line returns an empty list.
void set_command_line(int argc, char** argv) { stored_command_line().assign(argv, argv + argc); }

const std::vector<std::string>& command_line() { return stored_command_line(); }

std::expected<std::filesystem::path, std::string> PathResolver::app_data_dir() const {
    auto base = paths::roaming_data_dir();
    if (!base) return std::unexpected(base.error());
    return *base / identifier_;
}

std::expected<std::filesystem::path, std::string> PathResolver::app_local_data_dir() const {
    auto base = paths::local_data_dir();
    if (!base) return std::unexpected(base.error());
    return *base / identifier_;
}

const Context& AppHandle::context() const { return *inner_->context; }

PathResolver AppHandle::path() const { return PathResolver(inner_->context->config.identifier); }

Runtime& AppHandle::runtime() const { return *inner_->runtime; }

Plugin* AppHandle::plugin(std::string_view name) const {
    for (auto& p : inner_->plugins) {
        if (p->name() == name) return p.get();
    }
    return nullptr;
}

std::vector<std::string> AppHandle::schemes() const {
    std::vector<std::string> names;
    for (const auto& [name, handler] : inner_->schemes) names.push_back(name);
    return names;
}

// Keyed by type: a value already stored is kept and false is returned, so the first value managed
// for a type wins.
bool AppHandle::manage_erased(std::type_index type, std::shared_ptr<void> value) const {
    std::lock_guard lock(inner_->state_lock);
    return inner_->state.emplace(type, std::move(value)).second;
}

// The lock covers the lookup only; null means no value of that type was managed.
void* AppHandle::state_erased(std::type_index type) const {
    std::lock_guard lock(inner_->state_lock);
    auto it = inner_->state.find(type);
    return it == inner_->state.end() ? nullptr : it->second.get();
}

void AppHandle::dispatch(InvokeRequest request, Responder responder) const {
    // Refused requests are answered here and never reach a handler or a plugin.
    GateDecision decision = context().gate.decide(request);
    if (auto* refused = std::get_if<Refused>(&decision)) {
        responder.reject(refused->text);
        return;
    }
    // The command key is copied before the request moves into the Invoke, because the error texts
    // below still need it.
    std::string key = request.cmd;
    Invoke invoke{std::move(request), std::move(responder), *this, {}, {}};
    if (std::holds_alternative<ToHost>(decision)) {
        if (!inner_->invoke_handler || !inner_->invoke_handler(invoke)) {
            invoke.responder.reject(text::fill("Command {} not found", key));
        }
        return;
    }
    invoke.scopes = std::get<ToPlugin>(decision).scopes;
    // Assumes a ToPlugin key starts with "plugin:". "plugin:opener|open_url" targets plugin
    // "opener" with command "open_url"; without a bar the whole rest names the plugin and the
    // command stays empty.
    std::string_view rest = std::string_view(key).substr(plugin_prefix.size());
    auto bar = rest.find('|');
    if (bar != std::string_view::npos) invoke.command = std::string(rest.substr(bar + 1));
    Plugin* target = plugin(rest.substr(0, bar));
    // A granted key of a plugin this program does not carry, or that the
    // plugin does not know.
    if (!target || !target->invoke(invoke)) {
        invoke.responder.reject(text::fill("Command {} is not available in this program", key));
    }
}

void AppHandle::serve_scheme(std::string_view scheme, SchemeRequest request,
                             SchemeResponder responder, std::string webview) const {
    // The app scheme is always served from the context; a registered handler cannot replace it.
    if (scheme == app_scheme) {
        responder.respond(serve_app_scheme(context(), request));
        return;
    }
    auto it = inner_->schemes.find(scheme);
    if (it == inner_->schemes.end()) {
        // An unknown scheme is answered with status 404 and every other field empty.
        responder.respond(SchemeResponse{404, {}, {}});
        return;
    }
    it->second(SchemeContext{*this, std::move(webview)}, std::move(request), std::move(responder));
}

Builder::Builder() : inner_(std::make_shared<AppInner>()) {}
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;
Builder::~Builder() = default;

Builder& Builder::setup(SetupHook hook) {
    inner_->setup = std::move(hook);
    return *this;
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    auto& list = inner_->plugins;
    // A plugin with the same name replaces the earlier one and moves to the end of the list.
    std::erase_if(list, [&](const auto& p) { return p->name() == plugin->name(); });
    list.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::register_asynchronous_uri_scheme_protocol(std::string scheme,
                                                            AsyncSchemeHandler handler) {
    // Registering a scheme again replaces its handler.
    inner_->schemes.insert_or_assign(std::move(scheme), std::move(handler));
    return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
    inner_->invoke_handler = std::move(handler);
    return *this;
}

std::expected<App, std::string> Builder::build(Context context) {
    // The builder keeps a fresh AppInner, so the built App shares no state with it.
    auto inner = std::move(inner_);
    inner_ = std::make_shared<AppInner>();
    inner->context.emplace(std::move(context));
    auto runtime = Runtime::start();
    if (!runtime) {
        return std::unexpected("failed to start the async runtime's worker threads: " +
                               runtime.error());
    }
    inner->runtime = std::move(*runtime);
    auto registered = std::move(inner->plugins);
    // plugin(name) returns the first match, so a core plugin shadows a registered plugin of the
    // same name; core plugins are also initialized first.
    inner->plugins = core_plugins();
    for (auto& p : registered) inner->plugins.push_back(std::move(p));
    AppHandle handle(inner);
    for (auto& p : inner->plugins) {
        // The first plugin that fails to initialize ends the build; the plugins after it are never
        // initialized.
        if (auto ok = p->initialize(handle); !ok) {
            return std::unexpected(
                text::fill("plugin {} failed to initialize: {}", p->name(), ok.error()));
        }
    }
    return App(inner);
}

void App::ready() {
    AppHandle app = handle();
    if (inner_->setup) {
        // A failing setup is fatal, so plugins hear of Ready only after setup has succeeded.
        if (auto ok = inner_->setup(app); !ok)
            fatal(text::fill("Failed to setup app: {}", ok.error()));
    }
    for (auto& p : inner_->plugins) p->on_event(app, RunEvent::Ready);
}

App::~App() {
    // An App without an inner_ joins nothing.
    if (inner_) inner_->runtime->join();
}

void App::shutdown() {
    // Joining first lets the spawned tasks finish before any plugin hears of Exit.
    inner_->runtime->join();
    AppHandle app = handle();
    for (auto& p : inner_->plugins) p->on_event(app, RunEvent::Exit);
}

void App::run() {
    int status = 0;
    try {
        status = make_backend()->run(*this);
    } catch (const Panic&) {
        // A stop carried out of the event loop ends the process at once; the
        // runtime's tasks are not waited for.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(fatal_exit_status);
    }
    shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(status);
}

}  // namespace kelm::shell
