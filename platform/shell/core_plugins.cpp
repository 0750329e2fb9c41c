// The shell's own plugins. Only `app` has commands here; calls to the other
// core plugins that the grant admits are answered by the shell as not
// available in this program.
#include "app.hpp"
#include "platform/text/text.hpp"

namespace kelm::shell {

namespace {

// The version of this shell, which ships with the program.
constexpr std::string_view shell_version = "1.0.0";

// The program's identity, as the packaged context states it.
class AppPlugin final : public Plugin {
  public:
    std::string name() const override { return "app"; }

    bool invoke(Invoke& call) override {
        const Context& context = call.app.context();
        std::string_view command = call.command;
        if (command == "version")
            return reply(call, text::json_string(to_string(context.package.version)));
        if (command == "name") return reply(call, text::json_string(context.package.name));
        if (command == "identifier")
            return reply(call, text::json_string(context.config.identifier));
        if (command == "shell_version") return reply(call, text::json_string(shell_version));
        // The program is not installed from a bundle format it could name.
        if (command == "bundle_type") return reply(call, "null");
        // A desktop platform, where more than one window can be open.
        if (command == "supports_multiple_windows") return reply(call, "true");
        return false;
    }

  private:
    static bool reply(const Invoke& call, std::string json) {
        call.responder.resolve(std::move(json));
        return true;
    }
};

}  // namespace

std::vector<std::unique_ptr<Plugin>> core_plugins() {
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<AppPlugin>());
    return plugins;
}

}  // namespace kelm::shell
