/*
 * Exercises the POSIX lookup of the per-user data folders from XDG_DATA_HOME, XDG_STATE_HOME and
 * HOME. Each case sets the variables through EnvVar, which restores their earlier values when it
 * goes out of scope.
 */
#include "platform/paths/user_dirs.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace kelm::paths {
namespace {

// Sets or clears an environment variable for the test's duration.
class EnvVar {
  public:
    EnvVar(const char* name, const char* value) : name_(name) {
        // The old value is copied because the pointer that getenv returns may not survive the
        // setenv that follows.
        if (const char* old = std::getenv(name)) old_ = old;
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserDirs, XdgFolderWhenAbsoluteElseBelowHome) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* roaming;  // nullptr: "unknown path"
    };
    // An absolute XDG folder is used as written, trailing slash included. A relative or empty one
    // falls back below HOME, and without a usable HOME the lookup fails with "unknown path".
    const Case cases[] = {
        {"/x/data", "/home/me", "/x/data"},
        {"/x/data/", "/home/me", "/x/data/"},
        {"relative/data", "/home/me", "/home/me/.local/share"},
        {"", "/home/me", "/home/me/.local/share"},
        {nullptr, "/home/me", "/home/me/.local/share"},
        {"relative", "relative", nullptr},
        {nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        EnvVar xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
        auto got = roaming_data_dir();
        if (c.roaming) {
            ASSERT_TRUE(got) << (c.xdg ? c.xdg : "(unset)");
            EXPECT_EQ(got->native(), c.roaming);
        } else {
            ASSERT_FALSE(got) << got->native();
            EXPECT_EQ(got.error(), "unknown path");
        }
    }
}

TEST(UserDirs, LocalFolderFollowsTheStateVariable) {
    EnvVar home("HOME", "/home/me");
    {
        EnvVar state("XDG_STATE_HOME", "/x/state");
        EXPECT_EQ(local_data_dir()->native(), "/x/state");
    }
    // Unsetting the state variable makes the folder fall back below HOME.
    EnvVar state("XDG_STATE_HOME", nullptr);
    EXPECT_EQ(local_data_dir()->native(), "/home/me/.local/state");
}

}  // namespace
}  // namespace kelm::paths
