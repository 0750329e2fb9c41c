/*
 * Data-folder commands, each answered on the window thread before dispatch returns. Three of them
 * read the DataDirState registered at setup, and every failure is plain text.
 */
#include "command_table.hpp"
#include "platform/text/text.hpp"
#include "src/data_dir/data_dir.hpp"

namespace kelm::lib {

namespace {

using data_dir::DataDirState;
using shell::Answer;

// Unlike the document commands, a failure here is the error string itself, not a JSON object.
Answer null_or_failure(const std::expected<void, std::string>& done) {
    return done ? Answer::reply("null") : Answer::failure(done.error());
}

Answer get_db_info(const CommandArgs& args) {
    // Fails, naming the field and the command, when no DataDirState is registered, such as before
    // setup has run.
    auto state = args.state<DataDirState>("state");
    if (!state) return Answer::failure(state.error());
    return Answer::reply(data_dir::db_info_to_json(data_dir::get_db_info(**state, args.app())));
}

Answer get_data_dir(const CommandArgs& args) {
    auto state = args.state<DataDirState>("state");
    if (!state) return Answer::failure(state.error());
    // The folder is sent as a JSON string, quoted and escaped.
    return Answer::reply(text::json_string(data_dir::get_data_dir(**state)));
}

Answer set_data_dir(const CommandArgs& args) {
    auto state = args.state<DataDirState>("state");
    if (!state) return Answer::failure(state.error());
    auto new_dir = args.text("newDir");
    if (!new_dir) return Answer::failure(new_dir.error());
    return null_or_failure(data_dir::set_data_dir(args.app(), **state, *new_dir));
}

Answer get_default_data_dir(const CommandArgs& args) {
    return Answer::reply(text::json_string(data_dir::get_default_data_dir(args.app())));
}

Answer move_app_data(const CommandArgs& args) {
    auto from = args.text("fromDir");
    if (!from) return Answer::failure(from.error());
    auto to = args.text("toDir");
    if (!to) return Answer::failure(to.error());
    // Works only on the two folders given; the registered state is neither read nor changed here.
    return null_or_failure(data_dir::move_app_data(*from, *to));
}

constexpr CommandSpec commands[] = {
    {"get_db_info", Mode::WindowThread, get_db_info},
    {"get_data_dir", Mode::WindowThread, get_data_dir},
    {"set_data_dir", Mode::WindowThread, set_data_dir},
    {"get_default_data_dir", Mode::WindowThread, get_default_data_dir},
    {"move_app_data", Mode::WindowThread, move_app_data},
};

}  // namespace

std::span<const CommandSpec> data_dir_commands() { return commands; }

}  // namespace kelm::lib
