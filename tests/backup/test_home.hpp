// A running application over a temporary home: the per-user folders point
// into a fresh folder, and the data folder is registered as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/fs/fs.hpp"
#include "platform/shell/app.hpp"

namespace kelm::backup::testing {

class TestHome : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    const fs::Path& root() const { return root_; }
    // The default data folder, also the current one unless a test moves it.
    fs::Path default_dir() const { return root_ / "data" / "kelm-app"; }
    fs::Path documents() const { return default_dir() / "documents"; }
    const shell::AppHandle& app() const { return app_; }

    // Writes the file, creating its folders.
    static void put(const fs::Path& path, std::string_view bytes);
    static std::string contents(const fs::Path& path);
    // Every path below `folder`, relative, "/"-joined, folders ending in "/".
    static std::vector<std::string> tree(const fs::Path& folder);

  private:
    fs::Path root_;
    std::optional<shell::App> built_;
    shell::AppHandle app_;
};

}  // namespace kelm::backup::testing
