/*
 * Tests the document commands over a DocumentsHome fixture, whose app() handle points at a
 * temporary data folder that use_data_dir can switch. attach_document copies a picked file into
 * the id's folder under documents with a fresh stored name, and returns the stored path, original
 * name and size. delete_document_file and resolve_document_path take that stored path back, and
 * delete_application_documents removes an id's whole folder. The tests also fix how a source's
 * file name is taken, the JSON form of an attached document and the error texts. Finally they
 * check that calls from many threads stay consistent while the data folder changes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/text/text.hpp"
#include "src/documents/document_commands.hpp"
#include "src/documents/stored_path.hpp"
#include "test_home.hpp"

namespace kelm::documents {

namespace stdfs = std::filesystem;
namespace {

using test::DocumentsHome;

TEST(SourceFileName, IsTheLastPlainComponentAtEitherSeparator) {
    struct Case {
        std::string_view src;
        std::optional<std::string_view> name;
    };
    const Case cases[] = {
        {"/home/me/CV final.PDF", "CV final.PDF"},
        {"C:\\Users\\me\\Résumé (2).docx", "Résumé (2).docx"},
        {"/home/me//docs//a.txt//", "a.txt"},
        {"/home/me/a.txt/.", "a.txt"},
        {"./a.txt", "a.txt"},
        {"a.txt", "a.txt"},
        {"/home/me/../b.md", "b.md"},
        {"", std::nullopt},
        {"/", std::nullopt},
        {"\\\\", std::nullopt},
        {".", std::nullopt},
        {"./", std::nullopt},
        {"/home/me/..", std::nullopt},
        {"C:", std::nullopt},
        {"C:\\", std::nullopt},
        {"/home/me/a.txt:stream", std::nullopt},
        {"/home/me/\xff.txt", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(source_file_name(c.src), c.name) << c.src;
}

TEST(AttachedDocumentJson, IsCompactWithTheFieldsInOrder) {
    // Keys come in the order stored_path, original_filename, size_bytes with no spaces. Quotes are
    // escaped, and the size is a bare number even at the largest 64-bit value.
    EXPECT_EQ(attached_document_to_json({"-3/u_a \"b\".pdf", "a \"b\".pdf", 18446744073709551615u}),
              R"({"stored_path":"-3/u_a \"b\".pdf","original_filename":"a \"b\".pdf",)"
              R"("size_bytes":18446744073709551615})");
}

using DocumentCommands = DocumentsHome;

TEST_F(DocumentCommands, AttachCopiesUnderANewStoredNameEveryTime) {
    auto src = file("picked/Cover letter.pdf", "%PDF-1.7 body");
    // The same source attached twice must give two stored files, since each attach draws a new
    // stored name.
    auto first = attach_document(app(), -7, src.string());
    auto second = attach_document(app(), -7, src.string());
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->stored_path, second->stored_path);
    for (const auto& attached : {*first, *second}) {
        EXPECT_TRUE(attached.stored_path.starts_with("-7/")) << attached.stored_path;
        // Only the id prefix and the "_" plus original name are checked here; the part between
        // them is random.
        EXPECT_TRUE(attached.stored_path.ends_with("_Cover letter.pdf")) << attached.stored_path;
        EXPECT_TRUE(check_stored_path(attached.stored_path));
        EXPECT_EQ(attached.original_filename, "Cover letter.pdf");
        // 13 is the byte count of "%PDF-1.7 body".
        EXPECT_EQ(attached.size_bytes, 13u);
        EXPECT_EQ(content(documents() / attached.stored_path), "%PDF-1.7 body");
    }
    // Exactly two entries under -7 show that neither attach replaced the other.
    EXPECT_EQ(
        std::distance(stdfs::directory_iterator(documents() / "-7"), stdfs::directory_iterator()),
        2);
}

TEST_F(DocumentCommands, AttachOfAnEmptyFileGivesSizeZero) {
    auto attached = attach_document(app(), 1, file("picked/empty.txt").string());
    ASSERT_TRUE(attached);
    EXPECT_EQ(attached->size_bytes, 0u);
}

TEST_F(DocumentCommands, AttachWithoutAFileNameCreatesNothing) {
    // Each of these sources has no plain last name, so the call fails before any folder is made
    // and the default data folder stays absent.
    for (std::string_view src : {"", "/", "/tmp/..", ".", "C:"}) {
        auto attached = attach_document(app(), 1, src);
        ASSERT_FALSE(attached) << src;
        EXPECT_EQ(document_error_to_string(attached.error()), "invalid filename");
    }
    EXPECT_FALSE(stdfs::exists(default_dir()));
}

TEST_F(DocumentCommands, AttachOfAMissingOrFolderSourceFailsAfterCreatingTheFolders) {
    stdfs::create_directories(root() / "picked" / "folder.pdf");
    struct Case {
        stdfs::path src;
        std::string text;
    };
    const Case cases[] = {
        {root() / "picked" / "gone.pdf", "io error: " + test::not_found_text()},
        {root() / "picked" / "folder.pdf", "io error: " + test::is_a_directory_text()},
    };
    for (const Case& c : cases) {
        auto attached = attach_document(app(), 4, c.src.string());
        ASSERT_FALSE(attached) << c.src;
        EXPECT_EQ(document_error_to_string(attached.error()), c.text);
    }
    // The id folder is made before the source is opened, so it remains, empty, after both
    // failures.
    EXPECT_TRUE(stdfs::is_directory(documents() / "4"));
    EXPECT_TRUE(stdfs::is_empty(documents() / "4"));
}

TEST_F(DocumentCommands, AReadOnlySourceGivesAReadOnlyCopyThatDeleteStillRemoves) {
    auto src = file("picked/locked.pdf", "locked");
    stdfs::permissions(
        src, stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
    auto attached = attach_document(app(), 2, src.string());
    ASSERT_TRUE(attached);
    stdfs::path copy = documents() / attached->stored_path;
    // Masking with perms::all compares only the permission bits: the copy keeps the source's
    // read-only mode.
    EXPECT_EQ(stdfs::status(copy).permissions() & stdfs::perms::all,
              stdfs::perms::owner_read | stdfs::perms::group_read | stdfs::perms::others_read);
    // Delete still removes the copy even though it is read-only.
    EXPECT_TRUE(delete_document_file(app(), attached->stored_path));
    EXPECT_FALSE(stdfs::exists(copy));
}

TEST_F(DocumentCommands, DeleteDocumentFile) {
    auto attached = attach_document(app(), 3, file("picked/a.txt", "a").string());
    ASSERT_TRUE(attached);
    struct Case {
        std::string stored_path;
        std::string failure;  // empty: replies null
    };
    // Deleting twice succeeds, so an already missing file is not an error. A path naming the id
    // folder fails with the OS directory text, while a ".." part or a drive prefix is refused as
    // an invalid filename.
    const Case cases[] = {
        {attached->stored_path, ""},
        {attached->stored_path, ""},  // already gone
        {"3", "io error: " + test::is_a_directory_text()},
        {"3/../3", "invalid filename"},
        {"C:/3/a.txt", "invalid filename"},
    };
    for (const Case& c : cases) {
        auto deleted = delete_document_file(app(), c.stored_path);
        EXPECT_EQ(deleted ? "" : document_error_to_string(deleted.error()), c.failure)
            << c.stored_path;
    }
    // Deleting a file leaves its id folder in place.
    EXPECT_TRUE(stdfs::is_directory(documents() / "3"));
}

TEST_F(DocumentCommands, ARefusedStoredPathTouchesNothing) {
    // A path climbing out of documents is refused without even creating the data folder.
    EXPECT_FALSE(delete_document_file(app(), "../jobs.db"));
    EXPECT_FALSE(resolve_document_path(app(), "../jobs.db"));
    EXPECT_FALSE(stdfs::exists(default_dir()));
}

TEST_F(DocumentCommands, DeleteApplicationDocumentsRemovesTheWholeFolder) {
    auto attached = attach_document(app(), -9, file("picked/a.txt", "a").string());
    ASSERT_TRUE(attached);
    stdfs::create_directories(documents() / "-9" / "nested");
#ifndef _WIN32  // Windows links (junctions) are tested with the platform's file layer.
    // The link inside the id folder must be removed as a link; the folder it points at keeps its
    // file.
    stdfs::create_symlink(root() / "picked", documents() / "-9" / "link");
#endif
    EXPECT_TRUE(delete_application_documents(app(), -9));
    EXPECT_FALSE(stdfs::exists(documents() / "-9"));
    EXPECT_TRUE(stdfs::exists(root() / "picked" / "a.txt"))
        << "a link inside is removed, not followed";

    // An id that has no folder counts as already deleted.
    EXPECT_TRUE(delete_application_documents(app(), 12345));
    EXPECT_TRUE(stdfs::is_directory(documents()));

    // A plain file where the id folder would be makes the removal fail with the OS not-a-directory
    // text.
    file("data/kelm-app/documents/77", "a plain file");
    auto refused = delete_application_documents(app(), 77);
    ASSERT_FALSE(refused);
    EXPECT_EQ(document_error_to_string(refused.error()),
              "io error: " + test::not_a_directory_text());
}

TEST_F(DocumentCommands, ResolveJoinsWithOneSeparatorWhetherOrNotTheFileExists) {
    auto resolved = resolve_document_path(app(), "-1/u_missing.pdf");
    ASSERT_TRUE(resolved);
    // The answer is text: the documents folder, one platform separator, then the stored path as
    // given, so its own / stays. The file does not have to exist.
    EXPECT_EQ(*resolved,
              (default_dir() / "documents").string() + test::separator + "-1/u_missing.pdf");

    // A trailing slash on the data folder must not lead to a doubled separator before "documents".
    use_data_dir(root() / "custom/");
    resolved = resolve_document_path(app(), "8/u_a.pdf");
    ASSERT_TRUE(resolved);
    EXPECT_EQ(*resolved,
              (root() / "custom/").string() + "documents" + test::separator + "8/u_a.pdf");
}

// Bytes of the folder name that are not valid text come back as replacement characters, so the
// answer is always valid UTF-8.
TEST_F(DocumentCommands, ResolveAnswersInvalidBytesOfTheFolderAsReplacementCharacters) {
#ifdef _WIN32
    // A Windows name is UTF-16 and may hold a lone surrogate.
    stdfs::path bad = root() / std::wstring{L'b', L'a', L'd', wchar_t(0xD800)};
    // Skipped where the file system refuses such a name.
    if (!fs::create_dir(bad)) GTEST_SKIP() << "this file system cannot hold a lone surrogate";
    use_data_dir(bad);
    const char* tail = "bad\xef\xbf\xbd\\documents\\1/u_a.pdf";
#else
    use_data_dir(root() / "bad\xff");
    const char* tail = "bad\xef\xbf\xbd/documents/1/u_a.pdf";
#endif
    auto resolved = resolve_document_path(app(), "1/u_a.pdf");
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(text::is_valid_utf8(*resolved));
    EXPECT_TRUE(resolved->ends_with(tail)) << *resolved;
}

// Eight workers attach and delete while another thread keeps flipping the data folder. Every
// attach must still succeed, and its file must exist in one of the two folders.
TEST_F(DocumentCommands, CallsOnManyThreadsWhileTheDataFolderChanges) {
    auto src = file("picked/a.txt", "shared");
    const stdfs::path folders[] = {root() / "first", root() / "second"};
    use_data_dir(folders[0]);
    std::atomic<bool> done{false};
    std::thread switcher([&] {
        for (int i = 0; !done; ++i) {
            use_data_dir(folders[i % 2]);
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> workers;
    // Each worker writes only its own vector, so no lock is needed around the push_back.
    std::vector<std::vector<std::string>> stored(8);
    for (int w = 0; w < 8; ++w) {
        workers.emplace_back([&, w] {
            for (int i = 0; i < 20; ++i) {
                auto attached = attach_document(app(), w, src.string());
                if (attached) stored[w].push_back(attached->stored_path);
                if (i % 5 == 4) {
                    // Ids 100 to 107 are never attached, so this delete of an absent folder must
                    // succeed even while the folder switches.
                    EXPECT_TRUE(delete_application_documents(app(), 100 + w));
                }
            }
        });
    }
    for (auto& t : workers) t.join();
    // done is set only after all workers have joined, so the switcher keeps flipping for the whole
    // run.
    done = true;
    switcher.join();
    for (int w = 0; w < 8; ++w) {
        // All 20 attaches per worker must have succeeded despite the switching.
        ASSERT_EQ(stored[w].size(), 20u) << "worker " << w;
        for (const auto& path : stored[w]) {
            EXPECT_TRUE(stdfs::exists(folders[0] / "documents" / path) ||
                        stdfs::exists(folders[1] / "documents" / path))
                << path;
        }
    }
}

}  // namespace
}  // namespace kelm::documents
