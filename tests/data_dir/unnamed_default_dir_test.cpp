/*
 * Runs the data-folder commands with XDG_DATA_HOME and HOME both set to a relative path, so no
 * per-user default folder can be named. The fixture saves each variable in SetUp, including
 * whether it was unset, and restores it in TearDown. set_data_dir answers with an error text and
 * keeps the current folder. The other commands that need the default folder throw shell::Panic,
 * while get_data_dir, which only reads the state, still answers.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/shell/panic.hpp"
#include "src/data_dir/data_dir.hpp"
#include "tests/support/app_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelm::data_dir {
namespace {

// Neither XDG_DATA_HOME nor HOME names an absolute folder while a test runs.
class UnnamedDefaultDir : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* name : {"XDG_DATA_HOME", "HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is kept as nullopt so TearDown unsets it again instead of setting
            // it to an empty value.
            saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
            ::setenv(name, "relative", 1);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
        }
    }

    test::TempDir dir;
    test::AppFixture fixture;
    // Members are built in declaration order, so dir already exists when its path seeds the state
    // here.
    DataDirState state{dir / "current"};

  private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST_F(UnnamedDefaultDir, SetDataDirAnswersTheResolverTextAndKeepsTheCurrentFolder) {
    auto set = set_data_dir(fixture.handle(), state, (dir / "new").string());
    ASSERT_FALSE(set);
    EXPECT_EQ(set.error(), "unknown path");
    EXPECT_EQ(state.get(), dir / "current");
    // The folder of the step before stays.
    EXPECT_TRUE(std::filesystem::is_directory(dir / "new"));
}

TEST_F(UnnamedDefaultDir, TheOtherCommandsStop) {
    // Passes only when the call throws shell::Panic with this exact text; a normal return is
    // recorded as a failure.
    auto expect_stop = [](auto&& command) {
        try {
            command();
            ADD_FAILURE() << "no stop";
        } catch (const shell::Panic& stop) {
            EXPECT_STREQ(stop.what(), "app_data_dir unavailable");
        }
    };
    expect_stop([&] { get_db_info(state, fixture.handle()); });
    expect_stop([&] { get_default_data_dir(fixture.handle()); });
    expect_stop([&] { resolve_data_dir(fixture.handle()); });
    expect_stop([&] { config_path(fixture.handle()); });
    // Reading the current folder needs no default folder, so it answers the state's path.
    EXPECT_EQ(get_data_dir(state), (dir / "current").string());
}

}  // namespace
}  // namespace kelm::data_dir
