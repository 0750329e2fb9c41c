#include <gtest/gtest.h>

#include <cstdlib>

#include "src/data_dir/data_dir.hpp"
#include "tests/support/app_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelm::data_dir {
namespace {

// With the per-user folder unnamed the command answers the resolver's text
// instead of stopping, and leaves the current folder as it was.
TEST(SetDataDir, AnUnnamedDefaultFolderIsAnsweredNotFatal) {
    test::TempDir dir;
    test::AppFixture fixture;
    DataDirState state(dir / "current");
    std::string saved_home = std::getenv("HOME") ? std::getenv("HOME") : "";
    ::setenv("XDG_DATA_HOME", "relative", 1);
    ::setenv("HOME", "relative", 1);
    auto set = set_data_dir(fixture.handle(), state, (dir / "new").string());
    ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", saved_home.c_str(), 1);
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "unknown path");
    EXPECT_EQ(state.get(), dir / "current");
    // The folder of step 3 was made before the resolver was asked, and stays.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
}

}  // namespace
}  // namespace kelm::data_dir
