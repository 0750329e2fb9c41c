// Opening below a boundary folder without following links, by the kernel's
// openat2 and by the walk that stands in for it.
#include "platform/fs/beneath.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <ostream>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace kelm::fs {
namespace {

using test::put;

using Opener = IoResult<File> (*)(const Path&, std::span<const std::string_view>);

struct Way {
    const char* name;
    Opener open;
};

// Named in test listings by its name, not by its bytes.
void PrintTo(const Way& way, std::ostream* out) { *out << way.name; }

class OpenBeneath : public ::testing::TestWithParam<Way> {
  protected:
    // cache/7/cv.txt inside; outside/secret.txt and outside/7/cv.txt beyond
    // the boundary, which links in the cache point at.
    void SetUp() override {
        put(cache() / "7" / "cv.txt", "inside");
        put(dir / "outside" / "secret.txt", "outside");
        put(dir / "outside" / "7" / "cv.txt", "outside");
    }
    Path cache() const { return dir / "cache"; }

    IoResult<File> open(std::initializer_list<std::string_view> names) const {
        std::vector<std::string_view> steps(names);
        return GetParam().open(cache(), steps);
    }

    static std::string read_all(File& file) {
        std::string bytes(64, '\0');
        bytes.resize(*file.read(bytes));
        return bytes;
    }

    test::TempDir dir;
};

TEST_P(OpenBeneath, OpensTheFileInsideAndAFolderAtTheBoundaryAsItIs) {
    auto file = open({"7", "cv.txt"});
    ASSERT_TRUE(file) << file.error().text();
    EXPECT_EQ(read_all(*file), "inside");
    // The boundary may itself be reached through a link: it is the caller's.
    std::filesystem::create_directory_symlink(cache(), dir / "cache-link");
    std::vector<std::string_view> steps{"7", "cv.txt"};
    auto through = GetParam().open(dir / "cache-link", steps);
    ASSERT_TRUE(through) << through.error().text();
    EXPECT_EQ(read_all(*through), "inside");
}

TEST_P(OpenBeneath, ALinkAtAnyStepIsRefused) {
    namespace sfs = std::filesystem;
    sfs::create_symlink(dir / "outside" / "secret.txt", cache() / "7" / "link.txt");
    sfs::create_directory_symlink(dir / "outside", cache() / "8");
    sfs::create_directories(cache() / "9");
    sfs::create_directory_symlink(dir / "outside" / "7", cache() / "9" / "mid");
    // Pointing inside the cache changes nothing: no link is followed.
    sfs::create_symlink(cache() / "7" / "cv.txt", cache() / "7" / "inner.txt");
    const std::vector<std::vector<std::string_view>> cases = {
        {"7", "link.txt"}, {"8", "secret.txt"}, {"9", "mid", "cv.txt"}, {"7", "inner.txt"}};
    for (const auto& names : cases) {
        auto file = GetParam().open(cache(), names);
        ASSERT_FALSE(file) << names[1];
        EXPECT_EQ(file.error().code().value(), ELOOP) << names[1];
    }
}

TEST_P(OpenBeneath, NamesThatLeaveTheFolderOrAreNoFileFailAtOnce) {
    ASSERT_EQ(::mkfifo((cache() / "7" / "pipe").c_str(), 0600), 0);
    struct Case {
        std::vector<std::string_view> names;
        int error;
    };
    const Case cases[] = {
        {{"..", "outside", "secret.txt"}, EINVAL},
        {{"7", "."}, EINVAL},
        {{"7/cv.txt"}, EINVAL},
        {{"7", ""}, EINVAL},
        {{}, EINVAL},
        {{"7", "gone.txt"}, ENOENT},
        {{"7"}, EISDIR},
        {{"7", "cv.txt", "x"}, ENOTDIR},
        {{"7", "pipe"}, EINVAL},
    };
    auto started = std::chrono::steady_clock::now();
    for (const auto& c : cases) {
        auto file = GetParam().open(cache(), c.names);
        ASSERT_FALSE(file) << c.names.size();
        EXPECT_EQ(file.error().code().value(), c.error) << file.error().text();
    }
    // A pipe without a writer does not hold the open.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(Ways, OpenBeneath,
                         ::testing::Values(Way{"Kernel", open_read_beneath},
                                           Way{"Walk", detail::open_read_beneath_walking}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kelm::fs
