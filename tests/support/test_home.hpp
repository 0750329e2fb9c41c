// A running application over a temporary home: the per-user folders point
// into it, and the current data folder is registered as at start-up.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/fs/fs.hpp"
#include "platform/shell/app.hpp"
#include "src/data_dir/data_dir.hpp"
#include "tests/support/temp_home.hpp"

namespace kelm::test {

class TestHome : public ::testing::Test {
  protected:
    using Path = std::filesystem::path;

    void SetUp() override {
        root_ = test::make_temp_dir("kelm-test");
        test::point_user_dirs_at(root_ / "data", root_ / "state");
        shell::Context context;
        context.config.identifier = "kelm-app";
        auto built = shell::Builder().build(std::move(context));
        ASSERT_TRUE(built) << built.error();
        app_ = built->handle();
        app_.manage<data_dir::DataDirState>(default_dir());
    }

    void TearDown() override {
        // Read-only folders left by a test must not stop the clean-up.
        namespace stdfs = std::filesystem;
        std::error_code ec;
        for (auto it = stdfs::recursive_directory_iterator(root_, ec); !ec && it != stdfs::end(it);
             it.increment(ec)) {
            stdfs::permissions(it->path(), stdfs::perms::owner_all, stdfs::perm_options::add, ec);
        }
        stdfs::remove_all(root_, ec);
    }

    const shell::AppHandle& app() const { return app_; }
    const Path& root() const { return root_; }
    Path default_dir() const { return root_ / "data" / "kelm-app"; }
    Path documents() const { return current_dir() / "documents"; }
    Path current_dir() const { return app_.try_state<data_dir::DataDirState>()->get(); }
    void use_data_dir(const Path& dir) { app_.try_state<data_dir::DataDirState>()->replace(dir); }

    // A file with the given content, its folders created; `where` is
    // relative to the home or absolute. Answers its full path.
    Path file(const Path& where, std::string_view content = "") const {
        Path path = root_ / where;
        std::filesystem::create_directories(path.parent_path());
        EXPECT_TRUE(fs::write_file(path, content));
        return path;
    }

    static std::string content(const Path& path) {
        return fs::read_file(path).value_or("<unreadable>");
    }

  private:
    Path root_;
    shell::AppHandle app_;
};

}  // namespace kelm::test
