// Reading a host command's parameters from its call: the shared argument
// readers, plus the injected application handle and managed state.
#pragma once

#include <string>
#include <string_view>

#include "platform/shell/call_args.hpp"
#include "platform/text/text.hpp"

namespace kelm::lib {

using shell::Json;

class CommandArgs : public shell::CallArgs {
  public:
    explicit CommandArgs(const shell::Invoke& invoke)
        : CallArgs(invoke.request.body, invoke.request.cmd, &invoke.request.wide_whole_numbers),
          invoke_(invoke) {}

    const shell::AppHandle& app() const { return invoke_.app; }

    // The managed state of type T, injected under `field`.
    template <class T>
    std::expected<T*, std::string> state(std::string_view field) const {
        if (T* value = app().template try_state<T>()) return value;
        return std::unexpected(
            text::fill("state not registered for field `{}` of command `{}`", field, command()));
    }

  private:
    const shell::Invoke& invoke_;
};

}  // namespace kelm::lib
