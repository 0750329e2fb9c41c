// Reading a call's arguments by key, with the failure texts the page
// receives. Host commands and plugin commands share these readers.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "invoke.hpp"

namespace kelm::shell {

// Every reader fails with the whole failure text of the call.
class CallArgs {
  public:
    // `wide` names the whole numbers of the body that lie beyond both 64-bit
    // ranges, for the text that refuses them.
    CallArgs(const InvokeBody& body, std::string command, const WideWholeNumbers* wide = nullptr)
        : body_(body), command_(std::move(command)), wide_(wide) {}

    const std::string& command() const { return command_; }

    std::expected<std::string, std::string> text(std::string_view key) const;
    // Absent or null: nothing.
    std::expected<std::optional<std::string>, std::string> optional_text(
        std::string_view key) const;
    std::expected<std::int64_t, std::string> i64(std::string_view key) const;
    std::expected<std::vector<std::string>, std::string> texts(std::string_view key) const;

    // The JSON value under the key, for a record reader whose failure text
    // goes through `invalid`.
    std::expected<const Json*, std::string> value(std::string_view key) const;
    // The same, but nullptr when the key is absent.
    std::expected<const Json*, std::string> optional_value(std::string_view key) const;
    // "invalid args `{key}` for command `{command}`: {reason}"
    std::string invalid(std::string_view key, std::string_view reason) const;

  private:
    const InvokeBody& body_;
    std::string command_;
    const WideWholeNumbers* wide_;
};

}  // namespace kelm::shell
