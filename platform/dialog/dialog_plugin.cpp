#include "dialog.hpp"

namespace kelm::dialog {

namespace {

class Plugin final : public shell::Plugin {
public:
    std::string name() const override { return "dialog"; }
    bool invoke(shell::Invoke&) override { return false; }
};

}  // namespace

std::unique_ptr<shell::Plugin> init() { return std::make_unique<Plugin>(); }

}  // namespace kelm::dialog
