// The shared temporary home, with the document store's own folders.
#pragma once

#include <filesystem>

#include "tests/support/os_errors.hpp"
#include "tests/support/test_home.hpp"

namespace kelm::test {

class DocumentsHome : public TestHome {
  protected:
    std::filesystem::path viewer_cache() const { return default_dir() / "viewer-cache"; }
};

}  // namespace kelm::test
