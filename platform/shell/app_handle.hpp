// A cheap, copyable handle to the running application: its context, paths,
// managed state, task runtime, and the routing of calls and scheme requests.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace kelm::shell {

struct Context;
struct InvokeRequest;
struct SchemeRequest;
class Responder;
class SchemeResponder;
class Runtime;
class Plugin;
struct AppInner;

// The per-user folders named after the program's identifier.
class PathResolver {
  public:
    explicit PathResolver(std::string identifier) : identifier_(std::move(identifier)) {}
    // The roaming application-data folder joined with the identifier; asked
    // anew on every call. Fails with "unknown path".
    std::expected<std::filesystem::path, std::string> app_data_dir() const;
    // The local application-data folder joined with the identifier.
    std::expected<std::filesystem::path, std::string> app_local_data_dir() const;

  private:
    std::string identifier_;
};

class AppHandle {
  public:
    AppHandle() = default;
    explicit AppHandle(std::shared_ptr<AppInner> inner) : inner_(std::move(inner)) {}

    const Context& context() const;
    PathResolver path() const;
    Runtime& runtime() const;
    Plugin* plugin(std::string_view name) const;
    // The names of the registered custom schemes (the application scheme aside).
    std::vector<std::string> schemes() const;

    // Managed state: one value per type, built in place from `args`. False
    // when a value of the type is already managed (the new one is dropped).
    template <class T, class... Args>
    bool manage(Args&&... args) const {
        return manage_erased(typeid(T), std::make_shared<T>(std::forward<Args>(args)...));
    }
    // The managed value of the type, or nullptr.
    template <class T>
    T* try_state() const {
        return static_cast<T*>(state_erased(typeid(T)));
    }

    // Routes one call from a page: the gate, then the host's invoke handler
    // or a plugin. A host command nobody takes fails with "Command {} not
    // found", a plugin command with "Command {} is not available in this
    // program".
    void dispatch(InvokeRequest request, Responder responder) const;
    // Answers one request of a custom scheme, the application scheme included.
    void serve_scheme(std::string_view scheme, SchemeRequest request, SchemeResponder responder,
                      std::string webview = "main") const;

  private:
    bool manage_erased(std::type_index type, std::shared_ptr<void> value) const;
    void* state_erased(std::type_index type) const;

    std::shared_ptr<AppInner> inner_;
};

}  // namespace kelm::shell
