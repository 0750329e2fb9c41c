// The `dialog` plugin: native file and message dialogs for the page.
//
//   plugin:dialog|open     {options: {title?, defaultPath?, filters?, multiple?, directory?}}
//                          → a path, a list of paths (multiple), or null when cancelled
//   plugin:dialog|save     {options: {title?, defaultPath?, filters?}} → a path, or null
//   plugin:dialog|message  {message, title?, kind?, okButtonLabel?, cancelButtonLabel?}
//                          → true when confirmed, false otherwise
//
// The dialogs themselves come from the implementation the executable links
// (native_dialogs.hpp): the GTK one, or the headless one that cancels each.
#pragma once

#include <memory>

#include "platform/shell/plugin.hpp"

namespace kelm::dialog {

std::unique_ptr<shell::Plugin> init();

}  // namespace kelm::dialog
