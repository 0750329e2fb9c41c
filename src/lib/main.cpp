/*
 * Stores the command line and runs the host; an escaping Panic exits with the fatal status.
 */
#include "lib.hpp"
#include "platform/shell/app.hpp"
#include "platform/shell/panic.hpp"

int main(int argc, char** argv) {
    kelm::shell::set_command_line(argc, argv);
    try {
        kelm::lib::app_main();
    } catch (const kelm::shell::Panic&) {
        return kelm::shell::fatal_exit_status;
    }
}
