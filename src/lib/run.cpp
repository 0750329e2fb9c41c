#include <cstdio>
#include <cstdlib>
#include <optional>

#include "command_dispatcher.hpp"
#include "config/context.hpp"
#include "lib.hpp"
#include "migrations.hpp"
#include "platform/dialog/dialog.hpp"
#include "platform/opener/opener.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/panic.hpp"
#include "platform/sql/sql.hpp"
#include "platform/thread/thread.hpp"
#include "src/data_dir/data_dir.hpp"
#include "viewer_protocol.hpp"

namespace kelm::lib {

namespace {

constexpr std::size_t context_stack_size = 8 * 1024 * 1024;

shell::Context build_context_on_own_thread(shell::AssetTable assets) {
    std::optional<shell::Context> context;
    try {
        auto started = thread::run_and_join(context_stack_size, "kelm-context", [&] {
            context.emplace(config::context_thread_body(std::move(assets)));
        });
        if (!started) shell::fatal("unable to create thread with 8MiB stack: " + started.error());
    } catch (const shell::Panic&) {
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fprintf(stderr, "the packaged context failed during creation\n");
        std::fflush(stderr);
        std::_Exit(shell::fatal_exit_status);
    }
    return std::move(*context);
}

}  // namespace

std::expected<void, std::string> setup_hook(const shell::AppHandle& app) {
    app.manage<data_dir::DataDirState>(data_dir::resolve_data_dir(app));
    return {};
}

void run() {
    auto migration_list = migrations();
    shell::Builder builder;
    builder.setup(setup_hook);
    builder.plugin(opener::init());
    builder.plugin(dialog::init());
    builder.plugin(sql::Builder().add_migrations("sqlite:jobs.db", std::move(migration_list)).build());
    builder.register_asynchronous_uri_scheme_protocol("viewerdoc", viewer_protocol_handler);
    builder.invoke_handler(command_dispatcher);
    shell::Context context = build_context_on_own_thread(config::embedded_assets());
    auto app = builder.build(std::move(context));
    if (!app) shell::fatal("error while running kelm application: " + app.error());
    app->run();
}

void app_main() { run(); }

}  // namespace kelm::lib
