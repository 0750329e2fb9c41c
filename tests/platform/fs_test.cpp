#include "platform/fs/fs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/fs/file.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelm::fs {
namespace {

using test::put;
using test::slurp;

TEST(IoErrorText, SystemDescriptionThenCode) {
    EXPECT_EQ(IoError(ENOENT).text(), "No such file or directory (os error 2)");
    EXPECT_EQ(IoError(std::error_code(ENOTDIR, std::system_category())).text(),
              "Not a directory (os error 20)");
    EXPECT_EQ(IoError::with_message("fixed").text(), "fixed");
    EXPECT_EQ(read_file("/nonexistent/kelm/file").error().text(),
              "No such file or directory (os error 2)");
}

class FsTest : public ::testing::Test {
  protected:
    test::TempDir dir;
};

TEST_F(FsTest, CopyOntoTheSourceItselfKeepsItsBytes) {
    Path source = dir / "data" / "jobs.db";
    put(source, "the only copy");
    std::filesystem::create_symlink(source, dir / "link.db");
    std::filesystem::create_hard_link(source, dir / "hard.db");
    std::filesystem::create_directory_symlink(dir / "data", dir / "alias");
    const Path targets[] = {source, dir.path() / "data/./jobs.db", dir / "link.db", dir / "hard.db",
                            dir.path() / "alias/jobs.db"};
    for (const Path& target : targets) {
        auto copied = fs::copy_file(source, target);
        ASSERT_TRUE(copied) << target << ": " << copied.error().text();
        EXPECT_EQ(*copied, 13u) << target;
        EXPECT_EQ(slurp(source), "the only copy") << target;
    }
}

TEST_F(FsTest, CopyReplacesALongerTargetAndCarriesThePermissionBits) {
    put(dir / "from", "new");
    put(dir / "to", "old and much longer");
    ASSERT_EQ(::chmod((dir / "from").c_str(), 0640), 0);
    auto copied = fs::copy_file(dir / "from", dir / "to");
    ASSERT_TRUE(copied) << copied.error().text();
    EXPECT_EQ(*copied, 3u);
    EXPECT_EQ(slurp(dir / "to"), "new");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "to").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FsTest, CopyRefusesWhatIsNoRegularFileWithoutWaiting) {
    put(dir / "file", "x");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(fs::copy_file(dir / "folder", dir / "copy").error().text(),
              "Is a directory (os error 21)");
    EXPECT_EQ(fs::copy_file(dir / "fifo", dir / "copy").error().text(),
              "Invalid argument (os error 22)");
    EXPECT_EQ(fs::copy_file(dir / "file", dir / "fifo").error().text(),
              "No such device or address (os error 6)");
    EXPECT_EQ(fs::copy_file(dir / "missing", dir / "copy").error().text(),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(dir / "copy"));
}

TEST_F(FsTest, OpeningARegularFileRefusesWhatIsNoneWithoutWaiting) {
    put(dir / "file", "bytes");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto file = File::open_read(dir / "file");
    ASSERT_TRUE(file) << file.error().text();
    char buffer[8];
    EXPECT_EQ(file->read(buffer).value_or(0), 5u);
    EXPECT_EQ(File::open_read(dir / "folder").error().text(), "Is a directory (os error 21)");
    EXPECT_EQ(File::open_read(dir / "fifo").error().text(), "Invalid argument (os error 22)");
    EXPECT_EQ(File::open_read("/dev/null").error().text(), "Invalid argument (os error 22)");
    EXPECT_EQ(File::open_read(dir / "missing").error().text(),
              "No such file or directory (os error 2)");
}

TEST_F(FsTest, CreateDirAllMakesParentsAndNamesWhatStandsInTheWay) {
    Path deep = dir.path() / "a/b/c";
    ASSERT_TRUE(create_dir_all(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(create_dir_all(deep));
    EXPECT_TRUE(create_dir_all(dir.path() / "a/b/c/"));
    put(dir / "file", "x");
    EXPECT_EQ(create_dir_all(dir / "file").error().text(), "File exists (os error 17)");
    EXPECT_EQ(create_dir_all(dir.path() / "file/sub/deeper").error().text(),
              "Not a directory (os error 20)");
    EXPECT_EQ(create_dir_all(path_from_bytes(dir.path().native() + std::string("/x\0y", 4)))
                  .error()
                  .text(),
              "path holds a NUL character");
}

TEST_F(FsTest, AtomicWriteReplacesWholeAndLeavesNothingBeside) {
    Path file = dir / "config.json";
    put(file, "old content that is longer");
    ASSERT_TRUE(write_file_atomically(file, "new"));
    EXPECT_EQ(slurp(file), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    EXPECT_EQ(write_file_atomically(dir.path() / "missing/config.json", "x").error().text(),
              "No such file or directory (os error 2)");
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(PathText, LossyTextAndJoin) {
    EXPECT_EQ(lossy_text(path_from_bytes("/data/caf\xC3\xA9/\xFF\xFEx")),
              "/data/caf\xC3\xA9/\xEF\xBF\xBD\xEF\xBF\xBDx");
    EXPECT_EQ(path_bytes(join("/data", "jobs.db")), "/data/jobs.db");
    EXPECT_EQ(path_bytes(join("/data/", "jobs.db")), "/data/jobs.db");
}

}  // namespace
}  // namespace kelm::fs
