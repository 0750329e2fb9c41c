/*
 * Exercises copy_dir_recursive and move_app_data, with each test getting its own test::TempDir
 * through CopyTest. The copy merges into an existing target, replacing files of the same name and
 * leaving the others. It copies the content behind a link to a file, while a link to a folder
 * makes it fail with the OS error text. move_app_data is checked for targets that resolve to the
 * source itself, which must leave the data untouched. It is also checked for targets inside the
 * source's documents folder, which must be refused before anything is written.
 */
#include <gtest/gtest.h>

#include "src/data_dir/data_dir.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelm::data_dir {
namespace {

using test::put;
using test::slurp;
namespace stdfs = std::filesystem;

class CopyTest : public ::testing::Test {
  protected:
    test::TempDir dir;
};

TEST_F(CopyTest, TreeIntoAFolderThatAlreadyHoldsFiles) {
    put(dir / "src/1/a.pdf", "new a");
    put(dir / "src/1/sub/b.txt", "b");
    put(dir / "src/.hidden", "h");
    stdfs::create_directories(dir / "src/2");
    put(dir / "outside.txt", "linked file");
    stdfs::create_symlink(dir / "outside.txt", dir / "src/link.txt");
    // The old content is longer than the new, so reading back exactly "new a" shows the copy
    // truncates instead of leaving the old tail.
    put(dir / "dst/1/a.pdf", "old a, longer than the new one");
    put(dir / "dst/1/keep.txt", "kept");

    // put makes the parent folders, while src/2 is made empty on purpose to check that empty
    // folders are carried over.
    auto copied = copy_dir_recursive(dir / "src", dir / "dst");
    ASSERT_TRUE(copied) << copied.error().text();
    EXPECT_EQ(slurp(dir / "dst/1/a.pdf"), "new a");
    EXPECT_EQ(slurp(dir / "dst/1/keep.txt"), "kept");
    EXPECT_EQ(slurp(dir / "dst/1/sub/b.txt"), "b");
    EXPECT_EQ(slurp(dir / "dst/.hidden"), "h");
    EXPECT_TRUE(stdfs::is_directory(dir / "dst/2"));
    // The link in src arrives as a plain file holding the bytes of the file it pointed at.
    EXPECT_FALSE(stdfs::is_symlink(dir / "dst/link.txt"));
    EXPECT_EQ(slurp(dir / "dst/link.txt"), "linked file");
    EXPECT_EQ(slurp(dir / "src/1/a.pdf"), "new a");
}

TEST_F(CopyTest, LinkToAFolderGoesToTheFileCopyAndIsNotDescended) {
    put(dir / "elsewhere/inner.txt", "not to be copied");
    stdfs::create_directories(dir / "src");
    stdfs::create_directory_symlink(dir / "elsewhere", dir / "src/folder-link");

    auto copied = copy_dir_recursive(dir / "src", dir / "dst");
    // The folder link is handed to the file copy, which fails with the OS directory error. dst
    // itself was already made, but nothing named folder-link is created.
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().text(), "Is a directory (os error 21)");
    EXPECT_FALSE(stdfs::exists(dir / "dst/folder-link"));
    EXPECT_TRUE(stdfs::is_directory(dir / "dst"));
}

TEST_F(CopyTest, MissingSourceIsTheListingFailure) {
    auto copied = copy_dir_recursive(dir / "missing", dir / "dst");
    ASSERT_FALSE(copied);
    // A missing source fails while listing it, and the error is the bare OS not-found text with no
    // prefix.
    EXPECT_EQ(copied.error().text(), "No such file or directory (os error 2)");
}

TEST_F(CopyTest, MovingIntoTheFolderTheDataAlreadyLivesInKeepsIt) {
    put(dir / "data/jobs.db", "database bytes");
    put(dir / "data/documents/1/a.pdf", "document bytes");
    stdfs::create_directory_symlink(dir / "data", dir / "alias");
    const std::string from = (dir / "data").string();
    // The same folder spelled four ways: plain, with a trailing slash, with a trailing dot and
    // through a folder link. Each must be recognised as the source, so nothing is copied over
    // itself or removed.
    for (const std::string& to : {from, from + "/", from + "/.", (dir / "alias").string()}) {
        auto moved = move_app_data(from, to);
        ASSERT_TRUE(moved) << to << ": " << moved.error();
        EXPECT_EQ(slurp(dir / "data/jobs.db"), "database bytes") << to;
        EXPECT_EQ(slurp(dir / "data/documents/1/a.pdf"), "document bytes") << to;
    }
}

TEST_F(CopyTest, TargetInsideTheSourceDocumentsIsRefusedBeforeAnyCopy) {
    put(dir / "data/jobs.db", "database bytes");
    put(dir / "data/documents/1/a.pdf", "document bytes");
    // This link lets the third target reach inside the source's documents only once links are
    // resolved.
    stdfs::create_directory_symlink(dir / "data/documents", dir / "docs-alias");
    const std::string from = (dir / "data").string();
    const std::string targets[] = {from + "/documents", from + "/documents/new/deeper",
                                   (dir / "docs-alias/new").string()};
    for (const std::string& to : targets) {
        auto moved = move_app_data(from, to);
        ASSERT_FALSE(moved) << to;
        EXPECT_TRUE(moved.error().starts_with("copy documents: the target ")) << moved.error();
    }
    // Nothing was created or copied inside the source: still "1" and "1/a.pdf".
    EXPECT_EQ(std::distance(stdfs::recursive_directory_iterator(dir / "data/documents"), {}), 2);
}

}  // namespace
}  // namespace kelm::data_dir
