/*
 * Tests the viewer cache, where prepare_document_for_viewing copies a stored document to
 * viewer-cache/<id>/<desired name> under the default data folder and returns that path. Both the
 * desired name and the stored path are checked before any folder is made. The source is read from
 * the current data folder, which may be a custom one, while the cache stays under the default
 * folder. A later preparation under the same name replaces the earlier copy even when it was made
 * read-only, and copies remain after the application's documents are deleted.
 */
#include <gtest/gtest.h>

#include "src/documents/document_commands.hpp"
#include "src/documents/viewer_cache.hpp"
#include "test_home.hpp"

namespace kelm::documents {

namespace stdfs = std::filesystem;
namespace {

using test::DocumentsHome;

TEST(DesiredName, RefusesNamesThatAreBlankOrCouldNameAnotherFolder) {
    // Refused names: only whitespace, "." or "..", a separator, a drive colon, or ".." anywhere
    // inside. Allowed: a leading space, a bare extension, several single dots, text beyond ASCII
    // and a control byte.
    for (std::string_view name :
         {"", " ", "\t\n", "\xc2\xa0\xe3\x80\x80", ".", "..", "a/b.pdf", "a\\b.pdf", "C:a.pdf",
          "CV..pdf", "Acme - Dev.. - 2024-01-01.pdf"}) {
        auto checked = check_desired_name(name);
        ASSERT_FALSE(checked) << name;
        EXPECT_EQ(document_error_to_string(checked.error()), "invalid filename");
    }
    for (std::string_view name :
         {" CV - Acme - Dev - 2024-05-01.pdf", ".pdf", "a.b.c", "Ünïcödé ✓.txt", "x\x7f.pdf"}) {
        EXPECT_TRUE(check_desired_name(name)) << name;
    }
    // Windows would drop a trailing space from the name of the copy.
#ifdef _WIN32
    EXPECT_FALSE(check_desired_name("CV.pdf "));
#else
    EXPECT_TRUE(check_desired_name("CV.pdf "));
#endif
}

// Attaches a new file under picked/ and returns its stored path. On failure it records a test
// failure and returns an empty string.
class ViewerCopies : public DocumentsHome {
  protected:
    std::string attach(std::int64_t id, std::string_view name, std::string_view content) {
        auto attached =
            attach_document(app(), id, file("picked/" + std::string(name), content).string());
        EXPECT_TRUE(attached);
        return attached ? attached->stored_path : "";
    }
};

TEST_F(ViewerCopies, GoToTheDefaultFolderWhileTheSourceIsReadFromTheCurrentOne) {
    use_data_dir(root() / "custom");
    std::string stored = attach(-3, "a.pdf", "custom content");
    ASSERT_TRUE(stdfs::exists(root() / "custom" / "documents" / stored));
    // The shown name keeps its leading and inner spaces in the copy's file name.
    auto prepared = prepare_document_for_viewing(app(), -3, stored, " Shown name .pdf");
    ASSERT_TRUE(prepared) << document_error_to_string(prepared.error());
    stdfs::path copy = viewer_cache() / "-3" / " Shown name .pdf";
    EXPECT_EQ(*prepared, copy.string());
    EXPECT_EQ(content(copy), "custom content");
    // The cache never lands in the custom folder, even though the source was read from there.
    EXPECT_FALSE(stdfs::exists(root() / "custom" / "viewer-cache"));
}

TEST_F(ViewerCopies, ARefusedNameOrStoredPathCreatesNothing) {
    struct Case {
        std::string_view stored;
        std::string_view desired;
    };
    for (const Case& c :
         {Case{"1/u_a.pdf", "   "}, Case{"1/u_a.pdf", ""}, Case{"1/u_a.pdf", "a..pdf"},
          Case{"../1/u_a.pdf", "a.pdf"}, Case{"1/u_a.pdf", "x/y.pdf"}}) {
        auto prepared = prepare_document_for_viewing(app(), 1, c.stored, c.desired);
        ASSERT_FALSE(prepared) << c.stored << " " << c.desired;
        EXPECT_EQ(document_error_to_string(prepared.error()), "invalid filename");
    }
    // The default data folder never appears, so every refusal happened before any folder was made.
    EXPECT_FALSE(stdfs::exists(default_dir()));
}

TEST_F(ViewerCopies, AMissingSourceIsAPathErrorAndLeavesTheCacheAlone) {
    auto prepared = prepare_document_for_viewing(app(), 1, "1/u_gone.pdf", "a.pdf");
    ASSERT_FALSE(prepared);
    // The message names the full source path: documents folder, platform separator, then the
    // stored path as given.
    EXPECT_EQ(
        document_error_to_string(prepared.error()),
        "path error: source not found: " + documents().string() + test::separator + "1/u_gone.pdf");
    EXPECT_FALSE(stdfs::exists(viewer_cache()));
}

TEST_F(ViewerCopies, APreparationUnderTheSameNameReplacesTheCopy) {
    std::string first = attach(5, "one.txt", "first");
    std::string second = attach(5, "two.txt", "second");
    auto a = prepare_document_for_viewing(app(), 5, first, "Shown.txt");
    // The first copy is made read-only, so the next preparation must still be able to replace it.
    stdfs::permissions(viewer_cache() / "5" / "Shown.txt", stdfs::perms::owner_read);
    auto b = prepare_document_for_viewing(app(), 5, second, "Shown.txt");
    auto c = prepare_document_for_viewing(app(), 5, first, "Other.txt");
    ASSERT_TRUE(a && b && c);
    // Both calls answer the same path, and the content shows that the later source won.
    EXPECT_EQ(*a, *b);
    EXPECT_EQ(content(viewer_cache() / "5" / "Shown.txt"), "second");
    // A different shown name gives a second copy beside the first, from the same source.
    EXPECT_EQ(content(viewer_cache() / "5" / "Other.txt"), "first");
}

TEST_F(ViewerCopies, AFolderAtTheDestinationFailsAndStays) {
    std::string stored = attach(6, "a.pdf", "a");
    // A non-empty folder at the destination makes the copy fail with the OS directory text, and
    // the folder is not removed.
    stdfs::create_directories(viewer_cache() / "6" / "a.pdf" / "inside");
    auto prepared = prepare_document_for_viewing(app(), 6, stored, "a.pdf");
    ASSERT_FALSE(prepared);
    EXPECT_EQ(document_error_to_string(prepared.error()),
              "io error: " + test::is_a_directory_text());
    EXPECT_TRUE(stdfs::is_directory(viewer_cache() / "6" / "a.pdf" / "inside"));
}

TEST_F(ViewerCopies, CopiesOutliveTheApplicationsDocuments) {
    std::string stored = attach(-8, "a.pdf", "kept");
    ASSERT_TRUE(prepare_document_for_viewing(app(), -8, stored, "a.pdf"));
    ASSERT_TRUE(delete_application_documents(app(), -8));
    // Deleting the application's documents leaves the cache copy with its content.
    EXPECT_EQ(content(viewer_cache() / "-8" / "a.pdf"), "kept");
}

TEST_F(ViewerCopies, AnUnnamedDefaultFolderIsAPathError) {
    // With the per-user folders unnamed, viewer_cache_dir answers a path error instead of throwing
    // shell::Panic.
    test::unname_user_dirs();
    auto cache = viewer_cache_dir(app());
    ASSERT_FALSE(cache);
    EXPECT_EQ(document_error_to_string(cache.error()), "path error: unknown path");
}

}  // namespace
}  // namespace kelm::documents
