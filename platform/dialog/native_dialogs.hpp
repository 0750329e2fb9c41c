// The dialogs, one implementation per executable. Each is called on the
// window thread and settles the responder once, when the user is done.
#pragma once

#include "dialog_options.hpp"

namespace kelm::dialog {

void show_open(const shell::Invoke& call, const OpenOptions& options);
void show_save(const shell::Invoke& call, const SaveOptions& options);
void show_message(const shell::Invoke& call, const MessageOptions& options);

}  // namespace kelm::dialog
