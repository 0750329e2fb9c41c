/*
 * Tests building a backup archive with write_backup_zip and unpacking it with
 * prepare_backup_import, inside a temporary home. The round trip checks entry order, the byte
 * total returned, and that stored paths which are missing or leave the documents folder are
 * skipped. The failure tests check that an existing destination keeps its bytes and that no
 * temporary or partial file is left. A POSIX-only test checks that writing through a symbolic link
 * replaces its target and keeps the target's permissions.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <random>

#include "src/backup/backup_import.hpp"
#include "src/backup/backup_writer.hpp"
#include "tests/support/os_errors.hpp"
#include "tests/support/test_home.hpp"
#include "tree.hpp"

namespace kelm::backup {
namespace {

using test::TestHome;
using test::tree;

// Seeded, so each seed gives the same bytes on every run; each 32-bit draw is cut to one char.
std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

// Lists entries in libzip's index order. A failed open is recorded as a test failure with libzip's
// code and gives an empty list; zip_discard closes the archive without writing anything back.
std::vector<std::string> entry_names(const fs::Path& archive) {
    int code = 0;
    zip_t* za = zip_open(fs::path_bytes(archive).c_str(), ZIP_RDONLY, &code);
    EXPECT_NE(za, nullptr) << code;
    std::vector<std::string> names;
    if (!za) return names;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        names.emplace_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
    }
    zip_discard(za);
    return names;
}

// Every backup here carries the same manifest and data texts. The manifest holds non-ASCII UTF-8
// bytes, so the import can be checked to return them unchanged.
class BackupArchive : public TestHome {
  protected:
    BackupResult<std::uint64_t> backup(const fs::Path& dest,
                                       const std::vector<std::string>& stored) {
        return write_backup_zip(app(), fs::path_bytes(dest), manifest, data, stored);
    }

    const std::string manifest = "{\n  \"schema\": 6,\n  \"name\": \"Zo\xC3\xAB\"\n}";
    const std::string data = "{\"applications\":[]}";
};

TEST_F(BackupArchive, RoundTripsThroughTheStagingFolder) {
    const std::map<std::string, std::string> docs = {
        {"1/a_cv.pdf", random_bytes(2 * 1024 * 1024 + 5, 1)},
        {"1/b_empty.txt", ""},
        {"-4/c_letter caf\xC3\xA9.docx", std::string(3 * 1024 * 1024, 'x')},
    };
    for (const auto& [stored, bytes] : docs) file(fs::join(documents(), stored), bytes);
    fs::Path dest = root() / "out" / "nested" / "backup.zip";
    // The total counts only the document bytes written: (2 MiB + 5) for a_cv.pdf, plus 3 MiB for
    // the letter, plus 0 for the empty file, which gives 5 MiB + 5. The missing file and the three
    // paths outside the documents folder add nothing and get no entry. Entries follow this list's
    // order, not the order of the map.
    auto total = backup(dest, {"1/a_cv.pdf", "1/missing.pdf", "-4/c_letter caf\xC3\xA9.docx",
                               "../escape", "/abs", "C:x", "1/b_empty.txt"});
    ASSERT_TRUE(total) << backup_error_display(total.error());
    EXPECT_EQ(*total, 5u * 1024 * 1024 + 5);
    EXPECT_EQ(entry_names(dest),
              (std::vector<std::string>{"manifest.json", "data.json", "documents/1/a_cv.pdf",
                                        "documents/-4/c_letter caf\xC3\xA9.docx",
                                        "documents/1/b_empty.txt"}));
    // The nested folders were created, and nothing but the finished archive remains in them.
    EXPECT_EQ(tree(dest.parent_path()), std::vector<std::string>{"backup.zip"});

    auto prepared = prepare_backup_import(app(), fs::path_bytes(dest));
    ASSERT_TRUE(prepared) << backup_error_display(prepared.error());
    // Import always unpacks into this fixed folder under the default directory.
    fs::Path staging = default_dir() / ".import-staging";
    EXPECT_EQ(prepared->staging_dir, fs::path_bytes(staging));
    EXPECT_EQ(prepared->manifest_json, manifest);
    EXPECT_EQ(prepared->data_json, data);
    EXPECT_EQ(
        tree(staging),
        (std::vector<std::string>{
            "data.json", "documents/", "documents/-4/", "documents/-4/c_letter caf\xC3\xA9.docx",
            "documents/1/", "documents/1/a_cv.pdf", "documents/1/b_empty.txt", "manifest.json"}));
    for (const auto& [stored, bytes] : docs) {
        EXPECT_TRUE(content(fs::join(staging, "documents/" + stored)) == bytes) << stored;
    }
}

// With no documents, the archive holds only the two texts.
TEST_F(BackupArchive, EmptyListGivesTheTwoTexts) {
    fs::Path dest = root() / "b.zip";
    auto total = backup(dest, {});
    ASSERT_TRUE(total);
    EXPECT_EQ(*total, 0u);
    EXPECT_EQ(entry_names(dest), (std::vector<std::string>{"manifest.json", "data.json"}));
    EXPECT_TRUE(fs::metadata(documents()));  // created even so
}

// Two kinds of failure. Libzip rejects a duplicate name, and a folder given as a document fails
// when it is read. Each case is run once over an existing file and once with no file there.
TEST_F(BackupArchive, FailureLeavesTheFileThatStoodThere) {
    file(documents() / "1" / "a.pdf", random_bytes(3 * 1024 * 1024, 2));
    ASSERT_TRUE(fs::create_dir_all(documents() / "1" / "folder"));
    struct Case {
        std::vector<std::string> stored;
        std::string text;
    };
    const Case cases[] = {
        {{"1/a.pdf", "1/a.pdf"}, "zip error: invalid Zip archive: Duplicate filename"},
        {{"1/a.pdf", "1/folder"}, "io error: " + test::is_a_directory_text()},
    };
    const std::string precious = random_bytes(100000, 3);
    for (const auto& c : cases) {
        fs::Path out = root() / "out";
        file(out / "backup.zip", precious);
        auto total = backup(out / "backup.zip", c.stored);
        ASSERT_FALSE(total);
        EXPECT_EQ(backup_error_display(total.error()), c.text);
        // The file that stood there keeps its exact bytes.
        EXPECT_TRUE(content(out / "backup.zip") == precious);
        EXPECT_EQ(tree(out), std::vector<std::string>{"backup.zip"})
            << "a temporary file stayed behind";

        // Without a prior file, a failed backup must leave the folder empty.
        std::filesystem::remove(out / "backup.zip");
        ASSERT_FALSE(backup(out / "backup.zip", c.stored));
        EXPECT_EQ(tree(out), std::vector<std::string>{}) << "a partial archive stayed behind";
    }
}

// A folder in the destination's place fails as an I/O error and is left as it was.
TEST_F(BackupArchive, DestinationThatIsAFolder) {
    fs::Path dest = root() / "out" / "taken";
    ASSERT_TRUE(fs::create_dir_all(dest));
    auto total = backup(dest, {});
    ASSERT_FALSE(total);
    EXPECT_EQ(backup_error_display(total.error()), "io error: " + test::is_a_directory_text());
    EXPECT_EQ(tree(root() / "out"), std::vector<std::string>{"taken/"});
}

#ifndef _WIN32  // permission bits and symbolic links are POSIX's
TEST_F(BackupArchive, ReplacingKeepsPermissionsAndLinks) {
    fs::Path out = root() / "out";
    file(out / "real.zip", "old");
    ASSERT_EQ(::chmod((out / "real.zip").c_str(), 0600), 0);
    std::filesystem::create_symlink("real.zip", out / "link.zip");
    ASSERT_TRUE(backup(out / "link.zip", {}));
    EXPECT_TRUE(std::filesystem::is_symlink(out / "link.zip"));
    EXPECT_EQ(entry_names(out / "real.zip"),
              (std::vector<std::string>{"manifest.json", "data.json"}));
    struct stat st {};
    ASSERT_EQ(::stat((out / "real.zip").c_str(), &st), 0);
    // The 07777 mask keeps the permission bits plus setuid, setgid and sticky, and drops the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}
#endif

}  // namespace
}  // namespace kelm::backup
