/*
 * Starts the host. It registers the setup hook, the opener, dialog and SQL plugins, the viewerdoc
 * scheme and the command dispatcher, then builds and runs the application.
 */
#include "command_dispatcher.hpp"
#include "config/context.hpp"
#include "lib.hpp"
#include "migrations.hpp"
#include "platform/dialog/dialog.hpp"
#include "platform/opener/opener.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/panic.hpp"
#include "platform/sql/sql.hpp"
#include "src/data_dir/data_dir.hpp"
#include "src/documents/abandoned_temps.hpp"
#include "viewer_protocol.hpp"

namespace kelm::lib {

std::expected<void, std::string> setup_hook(const shell::AppHandle& app) {
    // Registered before any command runs, since the data-folder commands that read this state fail
    // until it exists.
    app.manage<data_dir::DataDirState>(data_dir::resolve_data_dir(app));
    // What an earlier run left half-written, before the first command: on
    // Windows a folder being listed cannot be removed meanwhile.
    documents::remove_abandoned_temps(app);
    return {};
}

void run() {
    auto migration_list = migrations();
    shell::Builder builder;
    builder.setup(setup_hook);
    builder.plugin(opener::init());
    builder.plugin(dialog::init());
    // The SQL plugin is handed jobs.db together with the whole migration list.
    builder.plugin(
        sql::Builder().add_migrations("sqlite:jobs.db", std::move(migration_list)).build());
    builder.register_asynchronous_uri_scheme_protocol("viewerdoc", viewer_protocol_handler);
    builder.invoke_handler(command_dispatcher);
    shell::Context context = config::build_context_on_thread(config::embedded_assets());
    auto app = builder.build(std::move(context));
    // A failed build ends the process through shell::fatal, with the build's error text.
    if (!app) shell::fatal("error while running kelm application: " + app.error());
    app->run();
}

void app_main() { run(); }

}  // namespace kelm::lib
