// The shared temporary home, with the document store's own folders.
#pragma once

#include <filesystem>

#include "tests/support/os_errors.hpp"
#include "tests/support/test_home.hpp"

namespace kelm::documents {

namespace stdfs = std::filesystem;

namespace testing {

class TestHome : public kelm::testing::TestHome {
  protected:
    stdfs::path viewer_cache() const { return default_dir() / "viewer-cache"; }
};

}  // namespace testing
}  // namespace kelm::documents
