// Fixtures: a fresh folder per test, removed afterwards, and a database in it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/sql/connection.hpp"
#include "tests/support/temp_home.hpp"

namespace kelm::sql::testing {

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = test::make_temp_dir("kelm-sql"); }
    // After the derived fixture's members (connections, pools) are gone:
    // Windows removes no file that is still open.
    ~TempDirTest() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
};

// A test with a connection to a new database file in its folder.
class DatabaseTest : public TempDirTest {
  protected:
    void SetUp() override {
        TempDirTest::SetUp();
        auto opened = Connection::open(dir_ / "test.db");
        ASSERT_TRUE(opened) << opened.error();
        db_ = std::move(*opened);
    }

    std::unique_ptr<Connection> db_;
};

}  // namespace kelm::sql::testing
