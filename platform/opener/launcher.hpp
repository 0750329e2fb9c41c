// What actually opens things. The executable links exactly one launcher:
// the desktop's (GIO) for the window program, a recording one for tests.
#pragma once

#include <expected>
#include <memory>
#include <string>

namespace kelm::opener {

class Launcher {
  public:
    virtual ~Launcher() = default;
    // With the default application for the address's scheme.
    virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
    // With the default application for the file's type.
    virtual std::expected<void, std::string> open_path(const std::string& path) = 0;
    // Shows the item in its folder, selected where the file manager can.
    virtual std::expected<void, std::string> reveal(const std::string& path) = 0;
};

// Provided by the launcher object that the executable links.
std::unique_ptr<Launcher> make_launcher();

}  // namespace kelm::opener
