// A plugin: a named set of platform commands ("plugin:<name>|<command>")
// with hooks into the application's life.
#pragma once

#include <expected>
#include <string>

#include "invoke.hpp"

namespace kelm::shell {

enum class RunEvent { Ready, Exit };

class Plugin {
  public:
    virtual ~Plugin() = default;
    virtual std::string name() const = 0;
    // Runs once when the application is built, in registration order; a
    // failure ends the build.
    virtual std::expected<void, std::string> initialize(const AppHandle&) { return {}; }
    virtual void on_event(const AppHandle&, RunEvent) {}
    // Takes a call whose command is `invoke.command`; false when the plugin
    // has no command of that name.
    virtual bool invoke(Invoke& invoke) = 0;
};

}  // namespace kelm::shell
