/*
 * Routes the dialog plugin's commands, open, save and message, each through its option reader and
 * then the dialog implementation linked into the executable. Bad arguments reject the call at
 * once; otherwise the dialog settles it when the user is done. Any other command returns false, so
 * the call is not taken.
 */
#include "dialog.hpp"
#include "native_dialogs.hpp"

namespace kelm::dialog {

namespace {

template <class Options, class Reader, class Show>
void open_with(shell::Invoke& call, Reader read, Show show) {
    std::expected<Options, std::string> options = read(call);
    if (!options) {
        call.responder.reject(options.error());
        return;
    }
    show(call, *options);
}

class Plugin final : public shell::Plugin {
  public:
    std::string name() const override { return "dialog"; }

    // True means the command was taken, whether or not its arguments were valid.
    bool invoke(shell::Invoke& call) override {
        if (call.command == "open") {
            open_with<OpenOptions>(call, read_open, show_open);
        } else if (call.command == "save") {
            open_with<SaveOptions>(call, read_save, show_save);
        } else if (call.command == "message") {
            open_with<MessageOptions>(call, read_message, show_message);
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<shell::Plugin> init() { return std::make_unique<Plugin>(); }

}  // namespace kelm::dialog
