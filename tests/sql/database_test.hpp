// A test with a connection to a new database file in a folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/sql/connection.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelm::test {

class DatabaseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto opened = sql::Connection::open(dir_ / "test.db");
        ASSERT_TRUE(opened) << opened.error();
        db_ = std::move(*opened);
    }

    // Declared first so that it goes last: Windows removes no file that is
    // still open.
    TempDir dir_;
    std::unique_ptr<sql::Connection> db_;
};

}  // namespace kelm::test
