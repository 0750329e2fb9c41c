// What a dialog call asks for, read from its arguments.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell/invoke.hpp"

namespace kelm::dialog {

struct Filter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot; "*" for any file
};

// What both file dialogs take.
struct FileOptions {
    std::optional<std::string> title;
    std::optional<std::string> default_path;
    std::vector<Filter> filters;
};

struct OpenOptions : FileOptions {
    bool multiple = false;
    bool directory = false;
};

using SaveOptions = FileOptions;

enum class MessageKind { Info, Warning, Error };

struct MessageOptions {
    std::string message;
    std::optional<std::string> title;
    MessageKind kind = MessageKind::Info;
    std::optional<std::string> ok_label;
    std::optional<std::string> cancel_label;  // a second button when given
};

// Each fails with the complete failure text of the call.
std::expected<OpenOptions, std::string> read_open(const shell::Invoke& call);
std::expected<SaveOptions, std::string> read_save(const shell::Invoke& call);
std::expected<MessageOptions, std::string> read_message(const shell::Invoke& call);

}  // namespace kelm::dialog
