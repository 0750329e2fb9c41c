/*
 * Checks the platform file helpers: the text of I/O errors, copying, whole-file reads under a size
 * limit, recursive folder creation and atomic replacement. It also covers the naming of
 * temporaries, the sweep of abandoned ones and converting paths to text. Each FsTest gets a fresh
 * TempDir and uses put and slurp to write and read its fixtures. Many cases place a FIFO, a
 * folder, a device or a link where a regular file is expected. They then check that the call fails
 * or replaces that entry at once, rather than blocking or writing through a link.
 */
#include "platform/fs/fs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>

#include "platform/fs/file.hpp"
#include "tests/support/temp_dir.hpp"

namespace kelm::fs {
namespace {

using test::put;
using test::slurp;

TEST(IoErrorText, SystemDescriptionThenCode) {
    // The text is the system's description followed by the error number in parentheses: ENOENT is
    // 2 here, giving "(os error 2)".
    EXPECT_EQ(IoError(ENOENT).text(), "No such file or directory (os error 2)");
    EXPECT_EQ(IoError(std::error_code(ENOTDIR, std::system_category())).text(),
              "Not a directory (os error 20)");
    // A text-only error carries its message alone, with no code suffix.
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
    // Every target names the same file as source: the path itself, a path with a dot step, a
    // symlink, a hard link and a path through a linked folder. The copy must still report 13
    // bytes, the length of "the only copy", and leave those bytes in place.
    const Path targets[] = {source, dir.path() / "data/./jobs.db", dir / "link.db", dir / "hard.db",
                            dir.path() / "alias/jobs.db"};
    for (const Path& target : targets) {
        auto copied = fs::copy_file(source, target, Flush::Durable);
        ASSERT_TRUE(copied) << target << ": " << copied.error().text();
        EXPECT_EQ(*copied, 13u) << target;
        EXPECT_EQ(slurp(source), "the only copy") << target;
    }
}

TEST_F(FsTest, CopyReplacesALongerTargetAndCarriesThePermissionBits) {
    put(dir / "from", "new");
    put(dir / "to", "old and much longer");
    // Only the source gets 0640, yet the check below finds the existing target with the source's
    // bits.
    ASSERT_EQ(::chmod((dir / "from").c_str(), 0640), 0);
    auto copied = fs::copy_file(dir / "from", dir / "to", Flush::Cache);
    ASSERT_TRUE(copied) << copied.error().text();
    // The result counts the bytes copied, and the longer target is cut to them: "old and much
    // longer" becomes "new".
    EXPECT_EQ(*copied, 3u);
    EXPECT_EQ(slurp(dir / "to"), "new");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "to").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// What the folder holds, by name.
std::vector<std::string> listing(const Path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // Sorted so that comparisons do not depend on the order in which the directory lists its
    // entries.
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FsTest, CopyRefusesWhatIsNoRegularFileWithoutWaitingAndLeavesNothing) {
    put(dir / "file", "x");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const struct {
        const char* from;
        const char* to;
        const char* text;
    } cases[] = {
        {"folder", "copy", "Is a directory (os error 21)"},
        {"fifo", "copy", "Invalid argument (os error 22)"},
        {"missing", "copy", "No such file or directory (os error 2)"},
        {"file", "folder", "Is a directory (os error 21)"},
        {"file", "missing/copy", "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        auto copied = fs::copy_file(dir / c.from, dir / c.to, Flush::Durable);
        ASSERT_FALSE(copied) << c.from << " to " << c.to;
        EXPECT_EQ(copied.error().text(), c.text) << c.from << " to " << c.to;
        // After every failed copy the folder holds the same three entries, so no temporary or
        // partial copy is left behind.
        EXPECT_EQ(listing(dir.path()), (std::vector<std::string>{"fifo", "file", "folder"}));
        EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));
    }
}

TEST_F(FsTest, CopyReplacesWhatStandsAtTheTargetWithoutOpeningIt) {
    // A FIFO would block a writer, and a link would lead the write elsewhere.
    put(dir / "source", "copied");
    put(dir / "outside" / "victim", "must stay");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(dir / "outside" / "victim", dir / "link");
    std::filesystem::create_symlink(dir / "outside" / "gone", dir / "dangling");
    // The FIFO is not opened for writing, and the links are replaced rather than followed. So
    // victim keeps its bytes, and no file appears at outside/gone.
    for (const char* target : {"fifo", "link", "dangling"}) {
        auto copied = fs::copy_file(dir / "source", dir / target, Flush::Content);
        ASSERT_TRUE(copied) << target << ": " << copied.error().text();
        auto m = symlink_metadata(dir / target);
        // symlink_metadata does not follow links, so is_file here shows that the entry itself
        // became a regular file.
        ASSERT_TRUE(m && m->is_file) << target;
        EXPECT_EQ(slurp(dir / target), "copied") << target;
    }
    EXPECT_EQ(slurp(dir / "outside" / "victim"), "must stay");
    EXPECT_EQ(listing(dir / "outside"), std::vector<std::string>{"victim"});
    EXPECT_EQ(listing(dir.path()),
              (std::vector<std::string>{"dangling", "fifo", "link", "outside", "source"}));
}

TEST_F(FsTest, OpeningARegularFileRefusesWhatIsNoneWithoutWaiting) {
    put(dir / "file", "bytes");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    auto file = File::open_read(dir / "file");
    ASSERT_TRUE(file) << file.error().text();
    char buffer[8];
    // The read takes up to 8 bytes and gets the 5 of "bytes". value_or(0) turns a failed read into
    // a mismatch rather than a crash.
    EXPECT_EQ(file->read(buffer).value_or(0), 5u);
    EXPECT_EQ(File::open_read(dir / "folder").error().text(), "Is a directory (os error 21)");
    EXPECT_EQ(File::open_read(dir / "fifo").error().text(), "Invalid argument (os error 22)");
    // /dev/null is a character device, so it is refused like the FIFO.
    EXPECT_EQ(File::open_read("/dev/null").error().text(), "Invalid argument (os error 22)");
    EXPECT_EQ(File::open_read(dir / "missing").error().text(),
              "No such file or directory (os error 2)");
}

TEST_F(FsTest, WholeReadsRefuseWhatIsNoRegularFileWithoutWaiting) {
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // Whole reads follow the link and refuse it by what it points at. Reading the device would
    // never reach an end.
    std::filesystem::create_symlink("/dev/zero", dir / "zero");
    const std::pair<const char*, const char*> cases[] = {
        {"folder", "Is a directory (os error 21)"},
        {"fifo", "Invalid argument (os error 22)"},
        {"zero", "Invalid argument (os error 22)"},
    };
    for (const auto& [name, expected] : cases) {
        EXPECT_EQ(read_file(dir / name).error().text(), expected) << name;
    }
}

TEST_F(FsTest, AWholeReadFailsBeyondItsLimit) {
    put(dir / "file", std::string(100000, 'x'));
    // The limit is inclusive: a 100000-byte file passes at limit 100000 and fails at 99999 with
    // EFBIG (27).
    EXPECT_EQ(read_file(dir / "file", 100000)->size(), 100000u);
    EXPECT_EQ(read_file(dir / "file", 99999).error().text(), "File too large (os error 27)");
    // A limit of zero refuses any non-empty file.
    EXPECT_EQ(read_file(dir / "file", 0).error().text(), "File too large (os error 27)");
    // A file whose size the system does not know in advance is stopped while read.
    EXPECT_EQ(read_file("/proc/self/maps", 1).error().text(), "File too large (os error 27)");
}

TEST_F(FsTest, CreateDirAllMakesParentsAndNamesWhatStandsInTheWay) {
    Path deep = dir.path() / "a/b/c";
    // Existing folders are accepted: the repeated call and the path with a trailing slash both
    // succeed.
    ASSERT_TRUE(create_dir_all(deep));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    EXPECT_TRUE(create_dir_all(deep));
    EXPECT_TRUE(create_dir_all(dir.path() / "a/b/c/"));
    put(dir / "file", "x");
    // A file at the path itself gives EEXIST (17), while a file at a parent step gives ENOTDIR
    // (20).
    EXPECT_EQ(create_dir_all(dir / "file").error().text(), "File exists (os error 17)");
    EXPECT_EQ(create_dir_all(dir.path() / "file/sub/deeper").error().text(),
              "Not a directory (os error 20)");
    // The length-4 literal keeps the NUL inside the path. create_dir_all refuses it with its own
    // message rather than passing the system a cut-short path.
    EXPECT_EQ(create_dir_all(path_from_bytes(dir.path().native() + std::string("/x\0y", 4)))
                  .error()
                  .text(),
              "path holds a NUL character");
}

TEST_F(FsTest, AtomicWriteReplacesWholeAndLeavesNothingBeside) {
    Path file = dir / "config.json";
    put(file, "old content that is longer");
    ASSERT_TRUE(write_file_atomically(file, "new", Flush::Durable));
    EXPECT_EQ(slurp(file), "new");
    // Only config.json remains, so the temporary used for the write is gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    put(dir / "elsewhere", "kept");
    std::filesystem::remove(file);
    std::filesystem::create_symlink(dir / "elsewhere", file);
    // With a link at the target, the write replaces the link by a regular file, and the file the
    // link named keeps "kept".
    ASSERT_TRUE(write_file_atomically(file, "new", Flush::Cache));
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(slurp(dir / "elsewhere"), "kept");
    EXPECT_EQ(write_file_atomically(dir.path() / "missing/config.json", "x", Flush::Durable)
                  .error()
                  .text(),
              "No such file or directory (os error 2)");
    // A failed write into a missing folder must not create that folder.
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST_F(FsTest, TemporariesHaveAShortNameOfFixedLengthBesideTheTarget) {
    // The target name is 250 characters, yet the temporary's name has a fixed form and length, as
    // the match below shows.
    auto temp = create_temp_beside(dir / std::string(250, 'n'));
    ASSERT_TRUE(temp) << temp.error().text();
    EXPECT_EQ(temp->path.parent_path(), dir.path());
    std::string name = temp->path.filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("\\.kelm-[a-z0-9]{6}\\.partial"))) << name;
    EXPECT_TRUE(is_temp_name(name));
    // is_temp_name accepts only the exact shape. Five or seven characters, capitals, an
    // underscore, a text before or after the name, another word after the prefix, or a shortened
    // suffix are all refused.
    for (const char* other :
         {".kelm-abc12.partial", ".kelm-abc1234.partial", ".kelm-backup-abc123.partial",
          ".kelm-abc123.partial.xyz789", ".kelm-ABC123.partial", ".kelm-abc_12.partial",
          ".kelm-abc123.part", "kelm-abc123.partial", "7f3e_.kelm-abc123.partial"}) {
        EXPECT_FALSE(is_temp_name(other)) << other;
    }
}

TEST_F(FsTest, TheSweepRemovesOnlyOldTemporariesThatNobodyHolds) {
    // Moves a file's modification time into the past; the sweep judges age by it.
    auto age = [&](const Path& p, std::chrono::minutes by) {
        std::filesystem::last_write_time(p, std::filesystem::file_time_type::clock::now() - by);
    };
    auto abandoned = create_temp_beside(dir / "a");
    auto live = create_temp_beside(dir / "b");
    auto young = create_temp_beside(dir / "c");
    ASSERT_TRUE(abandoned && live && young);
    // abandoned and young are closed, but live stays open, so the sweep must keep live even though
    // it is old.
    ASSERT_TRUE(abandoned->file.close());
    ASSERT_TRUE(young->file.close());
    put(dir / "stored.pdf", "a document");
    put(dir / ".kelm-backup-abc123.partial", "not of the form");
    std::filesystem::create_directory(dir / ".kelm-folder.partial");
    std::filesystem::create_symlink(dir / "stored.pdf", dir / ".kelm-linkto.partial");
    for (const Path& p : {abandoned->path, live->path, dir / "stored.pdf",
                          dir / ".kelm-backup-abc123.partial", dir / ".kelm-folder.partial"}) {
        // The sweep's age threshold lies between these 61 minutes and the 59 given to young.
        age(p, std::chrono::minutes(61));
    }
    age(young->path, std::chrono::minutes(59));

    remove_abandoned_temps(dir.path());
    EXPECT_FALSE(std::filesystem::exists(abandoned->path));
    EXPECT_TRUE(std::filesystem::exists(live->path)) << "its writer still holds it";
    EXPECT_TRUE(std::filesystem::exists(young->path));
    EXPECT_EQ(slurp(dir / "stored.pdf"), "a document");
    // Names not of the exact temporary form, a folder and a link are kept whatever their age.
    EXPECT_TRUE(std::filesystem::exists(dir / ".kelm-backup-abc123.partial"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / ".kelm-folder.partial"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / ".kelm-linkto.partial"));
    // Sweeping a folder that does not exist must not throw.
    remove_abandoned_temps(dir / "missing");
}

TEST(PathText, LossyTextAndJoin) {
    // Each invalid byte becomes one U+FFFD while valid UTF-8 is kept. join puts exactly one
    // separator between folder and name, whether or not the folder ends with one.
    EXPECT_EQ(lossy_text(path_from_bytes("/data/caf\xC3\xA9/\xFF\xFEx")),
              "/data/caf\xC3\xA9/\xEF\xBF\xBD\xEF\xBF\xBDx");
    EXPECT_EQ(path_bytes(join("/data", "jobs.db")), "/data/jobs.db");
    EXPECT_EQ(path_bytes(join("/data/", "jobs.db")), "/data/jobs.db");
}

}  // namespace
}  // namespace kelm::fs
