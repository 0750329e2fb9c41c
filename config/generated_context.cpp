#include "context.hpp"
#include "grant.hpp"

namespace kelm::config {

shell::AssetTable embedded_assets() { return {}; }

shell::Context generated_context(shell::AssetTable assets) {
    shell::Context context;
    context.config.product_name = "Kelm";
    context.config.version = "1.0.0";
    context.config.identifier = "kelm-app";
    context.gate = shell::CommandGate(granted_capability());
    context.assets = std::move(assets);
    return context;
}

shell::Context context_thread_body(shell::AssetTable assets) {
    return generated_context(std::move(assets));
}

}  // namespace kelm::config
