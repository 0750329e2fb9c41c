// The state behind every AppHandle.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <typeindex>
#include <unordered_map>

#include "app.hpp"
#include "runtime.hpp"

namespace kelm::shell {

// The state the builder fills, the built App owns and every AppHandle shares through one
// shared_ptr.
struct AppInner {
    SetupHook setup;
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::map<std::string, AsyncSchemeHandler, std::less<>> schemes;
    InvokeHandler invoke_handler;
    std::optional<Context> context;
    std::unique_ptr<Runtime> runtime;

    std::mutex state_lock;
    // One value per type, keyed by its type_index and held type-erased.
    std::unordered_map<std::type_index, std::shared_ptr<void>> state;
};

}  // namespace kelm::shell
