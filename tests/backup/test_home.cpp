/*
 * Gives each test a fresh temporary folder, with XDG_DATA_HOME, XDG_STATE_HOME and HOME pointed
 * into it. It then builds an application named "kelm-app" and registers DataDirState for
 * default_dir. TearDown shuts the application down before deleting the folder. The file helpers
 * write, read and list files for comparison.
 */
#include "test_home.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "src/data_dir/data_dir.hpp"

namespace kelm::backup::testing {

void TestHome::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelm-backup-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so pattern then names the folder it created.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
    ::setenv("HOME", root_.c_str(), 1);
    // The variables are set before the application is built.
    shell::Context context;
    context.config.identifier = "kelm-app";
    auto built = shell::Builder().build(std::move(context));
    ASSERT_TRUE(built) << built.error();
    built_.emplace(std::move(*built));
    app_ = built_->handle();
    // The registered folder is default_dir, under the data home set above.
    app_.manage<data_dir::DataDirState>(default_dir());
}

void TestHome::TearDown() {
    // built_ is empty when SetUp stopped early, so only an application that was built is shut
    // down.
    if (built_) built_->shutdown();
    std::filesystem::remove_all(root_);
}

void TestHome::put(const fs::Path& path, std::string_view bytes) {
    ASSERT_TRUE(fs::create_dir_all(path.parent_path()));
    ASSERT_TRUE(fs::write_file(path, bytes));
}

std::string TestHome::contents(const fs::Path& path) {
    auto bytes = fs::read_file(path);
    // An unreadable file gives a marker text, so an expectation fails with a visible value.
    return bytes ? *bytes : "<unreadable>";
}

std::vector<std::string> TestHome::tree(const fs::Path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error-code form gives an empty list for a missing folder instead of throwing.
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder, ec)) {
        std::string rel = e.path().lexically_relative(folder).generic_string();
        out.push_back(e.is_directory() ? rel + "/" : rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kelm::backup::testing
