// Without a desktop every dialog answers as if the user had cancelled it.
#include "native_dialogs.hpp"

namespace kelm::dialog {

void show_open(const shell::Invoke& call, const OpenOptions&) { call.responder.resolve("null"); }

void show_save(const shell::Invoke& call, const SaveOptions&) { call.responder.resolve("null"); }

void show_message(const shell::Invoke& call, const MessageOptions&) {
    call.responder.resolve("false");
}

}  // namespace kelm::dialog
