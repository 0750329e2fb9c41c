/*
 * Tests the folder export, which writes one folder per application under a uniquely named root,
 * together with its two name-picking helpers. create_unique_folder tries the base name, then the
 * base with " - " and the date suffix, then adds counters from (2) to (999). unique_file_path puts
 * the counter before the extension. The tests check that names already taken by files count as
 * taken, and that the tree matches the specs, skipping documents that are missing or have bad
 * paths. They also check that invalid requests are refused before anything at all is created.
 */
#include <gtest/gtest.h>

#include "platform/text/text.hpp"
#include "src/backup/folder_export.hpp"
#include "tests/support/test_home.hpp"
#include "tree.hpp"

namespace kelm::backup {
namespace {

using test::TestHome;
using test::tree;

// Each test gets an existing destination folder named "picked". application() builds a spec whose
// details text is "Company: Acme\n", with no job description and no notes. request() binds that
// destination and the date "2024-05-01". fails_with() gives either the error's display text or
// "succeeded".
class FolderExport : public TestHome {
  protected:
    void SetUp() override {
        TestHome::SetUp();
        dest = root() / "picked";
        ASSERT_TRUE(fs::create_dir_all(dest));
    }

    static FolderApplicationSpec application(std::string name,
                                             std::vector<FolderFileSpec> files = {}) {
        return {std::move(name), "Company: Acme\n", std::nullopt, std::nullopt, std::move(files)};
    }
    FolderArchiveRequest request(std::vector<FolderApplicationSpec> apps) const {
        return {fs::path_bytes(dest), "2024-05-01", std::move(apps)};
    }
    std::string fails_with(const FolderArchiveRequest& r) const {
        auto result = export_folder_archive(app(), r);
        return result ? "succeeded" : backup_error_display(result.error());
    }

    fs::Path dest;
};

TEST_F(FolderExport, FolderNamesNumberFromTwoToNineHundredNinetyNine) {
    struct Case {
        std::vector<std::string> taken;
        std::optional<std::string_view> suffix;
        std::string base, picked;
    };
    // With a suffix, the first pick is the bare base; if that is taken, the base + " - " + suffix;
    // then that name with (2), (3) and so on. An empty suffix still adds " - ", giving "Job
    // Applications - ". With no suffix, the counter goes straight onto the base: with "A" and "A
    // (2)" taken, the pick is "A (3)".
    const Case cases[] = {
        {{}, "2024-05-01", "Job Applications", "Job Applications"},
        {{"Job Applications"}, "2024-05-01", "Job Applications", "Job Applications - 2024-05-01"},
        {{"Job Applications", "Job Applications - 2024-05-01"},
         "2024-05-01",
         "Job Applications",
         "Job Applications - 2024-05-01 (2)"},
        {{"Job Applications", "Job Applications - 2024-05-01", "Job Applications - 2024-05-01 (2)"},
         "2024-05-01",
         "Job Applications",
         "Job Applications - 2024-05-01 (3)"},
        {{"Job Applications"}, "", "Job Applications", "Job Applications - "},
        {{"Acme - Engineer"}, std::nullopt, "Acme - Engineer", "Acme - Engineer (2)"},
        {{"A", "A (2)"}, std::nullopt, "A", "A (3)"},
    };
    for (const auto& c : cases) {
        // The case's index, c's offset in the array, gives each case a parent folder of its own.
        fs::Path parent = root() / ("case" + std::to_string(&c - cases));
        for (const auto& name : c.taken) file(parent / name, "");  // a file counts as taken too
        // file() already creates the parent when a name is taken; this call covers the cases where
        // nothing is taken.
        ASSERT_TRUE(fs::create_dir_all(parent));
        auto picked = create_unique_folder(parent, c.base, c.suffix);
        ASSERT_TRUE(picked) << backup_error_display(picked.error());
        EXPECT_EQ(*picked, parent / c.picked);
        EXPECT_TRUE(std::filesystem::is_directory(*picked));
        // The taken names stay regular files; none is replaced by the new folder.
        for (const auto& name : c.taken)
            EXPECT_TRUE(std::filesystem::is_regular_file(parent / name));
    }
}

TEST_F(FolderExport, FileNamesKeepTheirExtension) {
    struct Case {
        std::string name, picked;
    };
    // The counter goes before the last dot: "report.final.pdf" gives "report.final (2).pdf". A
    // name with no dot, or whose only dot comes first like ".env", gets the counter at its end. A
    // trailing dot stays after the counter, as in "memo (2).".
    const Case cases[] = {
        {"report.final.pdf", "report.final (2).pdf"},
        {"README", "README (2)"},
        {".env", ".env (2)"},
        {"memo.", "memo (2)."},
        {"details.txt", "details (2).txt"},
    };
    for (const auto& c : cases) {
        file(dest / c.name, "x");
        auto picked = unique_file_path(dest, c.name);
        ASSERT_TRUE(picked);
        EXPECT_EQ(*picked, dest / c.picked);
    }
}

TEST_F(FolderExport, GivesUpAfterNineHundredNinetyNine) {
    file(dest / "A", "");
    file(dest / "a.txt", "");
    // Fills every slot from (2) to (999) for both the folder and the file name, so both helpers
    // run out.
    for (int n = 2; n <= 999; ++n) {
        file(dest / ("A (" + std::to_string(n) + ")"), "");
        file(dest / ("a (" + std::to_string(n) + ").txt"), "");
    }
    auto folder = create_unique_folder(dest, "A", std::nullopt);
    ASSERT_FALSE(folder);
    EXPECT_EQ(backup_error_display(folder.error()),
              "invalid backup: could not pick unique folder name under " + fs::path_bytes(dest));
    auto file = unique_file_path(dest, "a.txt");
    ASSERT_FALSE(file);
    EXPECT_EQ(
        backup_error_display(file.error()),
        "invalid backup: could not pick unique filename for a.txt in " + fs::path_bytes(dest));
    // 1000 is never tried.
    std::filesystem::remove(dest / "A (999)");
    EXPECT_EQ(*create_unique_folder(dest, "A", std::nullopt), dest / "A (999)");
    EXPECT_FALSE(std::filesystem::exists(dest / "A (1000)"));
}

TEST_F(FolderExport, WritesTheTree) {
    file(documents() / "1" / "u1_cv.pdf", "CV");
    file(documents() / "1" / "u2_notes.md", "MD");
    // The first spec copies u1_cv.pdf twice. The copy named "details.txt" collides with the
    // details text, so the details text keeps details.txt and the copy becomes "details (2).txt".
    // The missing gone.pdf, the absolute path and the path that climbs with ".." produce no file
    // and no failure. The spec marked true goes under other-files.
    auto acme = application("Acme - Engineer", {
                                                   {"1/u1_cv.pdf", "Resume - cv.pdf", false},
                                                   {"1/u1_cv.pdf", "details.txt", false},
                                                   {"1/u2_notes.md", "notes.md", true},
                                                   {"1/gone.pdf", "gone.pdf", false},
                                                   {"/etc/passwd", "passwd", false},
                                                   {"1/../1/u1_cv.pdf", "climb.pdf", false},
                                               });
    acme.job_description_txt = "\n\nBuild things.\n\n";
    // This notes text leaves no notes file in the tree below, while the job description above is
    // written with its blank lines intact.
    acme.notes_txt = " \t\r\n\xC2\xA0\xE3\x80\x80";
    auto second = application("Acme - Engineer");
    // A second application of the same name gets the "(2)" folder. Its empty details text is still
    // written as an empty details.txt, but its blank job description and empty notes produce
    // nothing.
    second.details_txt = "";
    second.job_description_txt = "   ";
    second.notes_txt = "";
    auto result = export_folder_archive(app(), request({acme, second}));
    ASSERT_TRUE(result) << backup_error_display(result.error());
    EXPECT_EQ(result->root_path, fs::path_bytes(dest / "Job Applications"));
    // Both applications count, even the one whose folder holds only an empty details.txt.
    EXPECT_EQ(result->applications_written, 2u);
    EXPECT_EQ(tree(dest), (std::vector<std::string>{
                              "Job Applications/",
                              "Job Applications/Acme - Engineer (2)/",
                              "Job Applications/Acme - Engineer (2)/details.txt",
                              "Job Applications/Acme - Engineer/",
                              "Job Applications/Acme - Engineer/Resume - cv.pdf",
                              "Job Applications/Acme - Engineer/details (2).txt",
                              "Job Applications/Acme - Engineer/details.txt",
                              "Job Applications/Acme - Engineer/job-description.txt",
                              "Job Applications/Acme - Engineer/other-files/",
                              "Job Applications/Acme - Engineer/other-files/notes.md",
                          }));
    fs::Path acme_dir = dest / "Job Applications" / "Acme - Engineer";
    EXPECT_EQ(content(acme_dir / "job-description.txt"), "\n\nBuild things.\n\n");
    EXPECT_EQ(content(acme_dir / "details.txt"), "Company: Acme\n");
    EXPECT_EQ(content(acme_dir / "details (2).txt"), "CV");
    EXPECT_EQ(content(acme_dir / "other-files" / "notes.md"), "MD");
    EXPECT_EQ(content(dest / "Job Applications" / "Acme - Engineer (2)" / "details.txt"), "");
    // The path is escaped as a JSON string, and the count is a bare number.
    EXPECT_EQ(folder_archive_result_to_json(*result),
              "{\"root_path\":" + text::json_string(fs::path_bytes(dest / "Job Applications")) +
                  ",\"applications_written\":2}");
}

// The root's plain name is taken, so the date-suffixed name is used. An empty request still
// creates the root and reports zero applications.
TEST_F(FolderExport, EmptyRequestAndTakenRoot) {
    ASSERT_TRUE(fs::create_dir_all(dest / "Job Applications"));
    auto result = export_folder_archive(app(), request({}));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->root_path, fs::path_bytes(dest / "Job Applications - 2024-05-01"));
    EXPECT_EQ(result->applications_written, 0u);
    EXPECT_EQ(tree(dest),
              (std::vector<std::string>{"Job Applications - 2024-05-01/", "Job Applications/"}));
}

// A missing document marked true still leaves other-files created, only empty.
TEST_F(FolderExport, MissingOtherDocumentLeavesAnEmptyOtherFiles) {
    auto result =
        export_folder_archive(app(), request({application("A", {{"1/gone", "gone", true}})}));
    ASSERT_TRUE(result);
    EXPECT_EQ(tree(dest / "Job Applications"),
              (std::vector<std::string>{"A/", "A/details.txt", "A/other-files/"}));
}

// Each case names one invalid part of a request: a folder name with a backslash, "..", or nothing
// at all; a file name with a drive colon or a slash; a date suffix containing slashes; or a
// destination that is a file or does not exist.
TEST_F(FolderExport, RefusesBeforeTouchingAnything) {
    file(root() / "a-file", "x");
    const auto before = tree(root());
    struct Case {
        FolderArchiveRequest request;
        std::string text;
    };
    auto with_dest = [&](std::string d, std::vector<FolderApplicationSpec> apps) {
        return FolderArchiveRequest{std::move(d), "2024-05-01", std::move(apps)};
    };
    const std::string missing = fs::path_bytes(root() / "missing");
    const Case cases[] = {
        {with_dest(missing, {application("a\\b")}), "invalid backup: invalid folder name: a\\b"},
        {with_dest(missing, {application("..")}), "invalid backup: invalid folder name: .."},
        {with_dest(missing, {application("")}), "invalid backup: invalid folder name: "},
        {with_dest(missing, {application("A", {{"1/x", "C:x", false}})}),
         "invalid backup: invalid file name: C:x"},
        {with_dest(missing, {application("A", {{"1/x", "a/b", true}})}),
         "invalid backup: invalid file name: a/b"},
        {FolderArchiveRequest{missing, "2024/05/01", {}},
         "invalid backup: invalid date suffix: 2024/05/01"},
        {with_dest(fs::path_bytes(root() / "a-file"), {}),
         "invalid backup: destination is not a directory: " + fs::path_bytes(root() / "a-file")},
        {with_dest(missing, {}), "invalid backup: destination is not a directory: " + missing},
    };
    for (const auto& c : cases) EXPECT_EQ(fails_with(c.request), c.text);
    // The home's tree is compared before and after, so the refusals must come before any write,
    // including creating the documents folder.
    EXPECT_EQ(tree(root()), before);  // not even "documents"
}

}  // namespace
}  // namespace kelm::backup
