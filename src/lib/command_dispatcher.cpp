#include "command_dispatcher.hpp"

#include <string>
#include <unordered_map>

#include "command_table.hpp"
#include "platform/shell/panic.hpp"
#include "platform/shell/runtime.hpp"
#include "platform/text/text.hpp"

namespace kelm::lib {

const CommandSpec* find_command(std::string_view name) {
    static const auto table = [] {
        std::unordered_map<std::string_view, const CommandSpec*> map;
        for (auto part : {data_dir_commands(), document_commands(), backup_commands()}) {
            for (const CommandSpec& spec : part) map.emplace(spec.name, &spec);
        }
        return map;
    }();
    auto it = table.find(name);
    return it == table.end() ? nullptr : it->second;
}

bool command_dispatcher(shell::Invoke& invoke) {
    const CommandSpec* spec = find_command(invoke.request.cmd);
    if (!spec) return false;
    if (spec->mode == Mode::WindowThread) {
        invoke.responder.respond(spec->body(CommandArgs(invoke)));
        return true;
    }
    shell::AppHandle app = invoke.app;
    app.runtime().spawn([call = std::move(invoke), body = spec->body] {
        try {
            call.responder.respond(body(CommandArgs(call)));
        } catch (const shell::Panic& stop) {
            // The task ends here; its caller still learns why.
            call.responder.reject(text::fill("command {} stopped: {}", call.request.cmd, stop.what()));
        }
    });
    return true;
}

}  // namespace kelm::lib
