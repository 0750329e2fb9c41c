/*
 * Routes a host command by name to its row in the combined table. The row's mode decides whether
 * the command is answered on the calling thread or in a runtime task.
 */
#include "command_dispatcher.hpp"

#include <algorithm>
#include <vector>

#include "platform/shell/panic.hpp"
#include "platform/shell/runtime.hpp"
#include "platform/text/text.hpp"

namespace kelm::lib {

namespace {

std::span<const CommandSpec> host_commands() {
    // Built once, on first use, from the data-folder, document and backup rows in that order; a
    // name found in two parts resolves to the earlier one.
    static const std::vector<CommandSpec> table = [] {
        std::vector<CommandSpec> all;
        for (auto part : {data_dir_commands(), document_commands(), backup_commands()}) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    }();
    return table;
}

const CommandSpec* find_in(std::span<const CommandSpec> table, std::string_view name) {
    auto it = std::ranges::find(table, name, &CommandSpec::name);
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

const CommandSpec* find_command(std::string_view name) { return find_in(host_commands(), name); }

bool command_dispatcher(shell::Invoke& invoke) { return dispatch_command(host_commands(), invoke); }

bool dispatch_command(std::span<const CommandSpec> table, shell::Invoke& invoke) {
    const CommandSpec* row = find_in(table, invoke.request.cmd);
    if (!row) return false;
    if (row->mode == Mode::WindowThread) {
        invoke.responder.respond(row->body(CommandArgs(invoke)));
        return true;
    }
    // The handle is copied first because invoke is moved into the task next.
    shell::AppHandle app = invoke.app;
    // The task owns the call, so its request and responder outlive this function's return.
    app.runtime().spawn([call = std::move(invoke), body = row->body] {
        try {
            call.responder.respond(body(CommandArgs(call)));
        } catch (const shell::Panic& stop) {
            // The stop ends this task only; its caller still learns why.
            call.responder.reject(
                text::fill("command {} stopped: {}", call.request.cmd, stop.what()));
        }
    });
    return true;
}

}  // namespace kelm::lib
