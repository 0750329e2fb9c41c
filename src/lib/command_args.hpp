// Reading a host command's parameters from its call, with the failure texts
// the page receives.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/invoke.hpp"

namespace kelm::lib {

using shell::Json;

// Every reader fails with the whole failure text of the call.
class CommandArgs {
public:
    explicit CommandArgs(const shell::Invoke& invoke) : invoke_(invoke) {}

    const std::string& command() const { return invoke_.request.cmd; }
    const shell::AppHandle& app() const { return invoke_.app; }

    std::expected<std::string, std::string> text(std::string_view key) const;
    std::expected<std::int64_t, std::string> i64(std::string_view key) const;
    std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;

    // The JSON value under the key, for a record reader whose failure text
    // goes through `invalid`.
    std::expected<const Json*, std::string> value(std::string_view key) const;
    // "invalid args `{key}` for command `{command}`: {reason}"
    std::string invalid(std::string_view key, std::string_view reason) const;

    // The managed state of type T, injected under `field`.
    template <class T>
    std::expected<T*, std::string> state(std::string_view field) const {
        if (T* value = app().template try_state<T>()) return value;
        return std::unexpected(state_missing(field));
    }

private:
    std::string state_missing(std::string_view field) const;

    const shell::Invoke& invoke_;
};

}  // namespace kelm::lib
