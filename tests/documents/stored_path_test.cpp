/*
 * Fixes which stored paths check_stored_path accepts and the display and JSON text of
 * DocumentError. It also fixes the form of names from new_stored_name and stored_path, and how
 * documents_dir finds or makes the documents folder. A stored path is an id, one separator and a
 * single plain name. Anything absolute, drive-prefixed, containing a colon, a "." or ".." part or
 * an empty part, or ending in a separator is refused as an invalid filename. documents_dir makes
 * the folder again on every call, and a plain file in its place makes every document command fail
 * with an io error.
 */
#include <gtest/gtest.h>

#include <regex>

#include "platform/text/text.hpp"

#include "src/documents/document_commands.hpp"
#include "src/documents/stored_path.hpp"
#include "src/documents/viewer_cache.hpp"
#include "test_home.hpp"

namespace kelm::documents {

namespace stdfs = std::filesystem;
namespace {

using test::DocumentsHome;

// Either separator is accepted, and the name part may hold spaces and inner dots.
TEST(CheckStoredPath, AcceptsTheFormsThisProgramWrites) {
    for (std::string_view path :
         {"5/0b7c2f5e-8f6e-4d5c-9a1b-2c3d4e5f6a7b_Resume final.pdf", "-12/x_cv.docx", "0/a",
          "7\\b.txt", "5/name with spaces . v2.pdf"}) {
        EXPECT_TRUE(check_stored_path(path)) << path;
    }
}

TEST(CheckStoredPath, RefusesPathsThatCouldLeaveTheDocumentsFolder) {
    for (std::string_view path :
         {"", "/5/a.pdf", "\\5\\a.pdf", "C:/5/a.pdf", "C:a.pdf", "5/a.pdf:stream", "./5/a.pdf",
          "5/./a.pdf", "5/../a.pdf", "..", "5//a.pdf", "5\\\\a.pdf", "5/", "5\\", "5/a.pdf/"}) {
        auto checked = check_stored_path(path);
        ASSERT_FALSE(checked) << path;
        EXPECT_EQ(document_error_to_string(checked.error()), "invalid filename") << path;
    }
}

TEST(DocumentErrorText, DisplayAndJsonForms) {
    struct Case {
        DocumentError error;
        std::string display;
    };
    const Case cases[] = {
        {DocumentError::invalid_filename(), "invalid filename"},
        {DocumentError::path("unknown path"), "path error: unknown path"},
        {DocumentError::path("source not found: /a \"b\""),
         "path error: source not found: /a \"b\""},
        {DocumentError::io(test::not_found_error()), "io error: " + test::not_found_text()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(document_error_to_string(c.error), c.display);
        // For each case the JSON form is the display text written as one JSON string.
        EXPECT_EQ(document_error_to_json(c.error), text::json_string(c.display));
    }
    // The literal bytes for one case: the display text in double quotes.
    EXPECT_EQ(document_error_to_json(DocumentError::invalid_filename()), "\"invalid filename\"");
}

TEST(StoredName, IsAVersionFourUuidAnUnderscoreAndTheNameUnchanged) {
    // A lower-case version-4 UUID: the 4 and the 8, 9, a or b mark the version and variant. The
    // captured tail is the original name.
    static const std::regex form(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}_(.*)");
    std::smatch match;
    std::string name = new_stored_name(" Lebenslauf (Entwurf) v2.PDF");
    ASSERT_TRUE(std::regex_match(name, match, form)) << name;
    // Leading spaces and letter case are kept; the name is neither trimmed nor normalised.
    EXPECT_EQ(match[1], " Lebenslauf (Entwurf) v2.PDF");
    EXPECT_NE(new_stored_name("a"), new_stored_name("a"));
    // stored_path joins the signed id and the name with a forward slash, for zero and negative ids
    // alike.
    EXPECT_EQ(stored_path(-42, "u_a.pdf"), "-42/u_a.pdf");
    EXPECT_EQ(stored_path(0, "u_a.pdf"), "0/u_a.pdf");
}

using DocumentsDir = DocumentsHome;

TEST_F(DocumentsDir, IsCreatedInTheCurrentDataFolderOnEveryUse) {
    auto first = documents_dir(app());
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, default_dir() / "documents");
    EXPECT_TRUE(stdfs::is_directory(*first));

    // A data folder deleted while running comes back with its documents folder.
    stdfs::remove_all(default_dir());
    // The call after removal must succeed and make both the data folder and documents again.
    ASSERT_TRUE(documents_dir(app()));
    EXPECT_TRUE(stdfs::is_directory(default_dir() / "documents"));

    // The switch takes effect on the next call, which makes the nested custom folder and its
    // documents folder.
    use_data_dir(root() / "custom" / "deeper");
    auto switched = documents_dir(app());
    ASSERT_TRUE(switched);
    EXPECT_EQ(*switched, root() / "custom" / "deeper" / "documents");
    EXPECT_TRUE(stdfs::is_directory(*switched));
}

TEST_F(DocumentsDir, APlainFileNamedDocumentsFailsEveryDocumentCommandWithAnIoError) {
    file("data/kelm-app/documents", "not a folder");
    auto attached_source = file("picked/a.pdf", "%PDF");
    std::vector<std::pair<std::string, DocumentError>> failures;
    // Every result must be a failure, and its error is kept so the shared io prefix can be checked
    // below.
    auto collect = [&](std::string name, auto result) {
        ASSERT_FALSE(result) << name;
        failures.emplace_back(std::move(name), result.error());
    };
    collect("documents_dir", documents_dir(app()));
    collect("attach_document", attach_document(app(), 1, attached_source.string()));
    collect("delete_document_file", delete_document_file(app(), "1/x_a.pdf"));
    collect("delete_application_documents", delete_application_documents(app(), 1));
    collect("resolve_document_path", resolve_document_path(app(), "1/x_a.pdf"));
    collect("prepare_document_for_viewing",
            prepare_document_for_viewing(app(), 1, "1/x_a.pdf", "a.pdf"));
    for (const auto& [name, error] : failures) {
        EXPECT_TRUE(document_error_to_string(error).starts_with("io error: ")) << name;
    }
    // The failures leave the blocking plain file as it was.
    EXPECT_TRUE(stdfs::is_regular_file(default_dir() / "documents"));
}

}  // namespace
}  // namespace kelm::documents
